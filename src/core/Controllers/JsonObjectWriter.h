#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonValue>
#include <QString>
#include <QStringView>

// Writes one JSON object, members in the order they are added, as compact UTF-8. Texts
// escape the quotation mark, the reverse solidus and the control characters, and a lone
// surrogate as a \u escape; every other character is written as itself. (QJsonObject sorts
// its keys and cannot write a lone surrogate, so it is no use here.)
class JsonObjectWriter {
public:
    JsonObjectWriter& text(QStringView name, QStringView value);
    JsonObjectWriter& integer(QStringView name, qint64 value);
    // Any JSON value, written as it came: a number stays a number.
    JsonObjectWriter& value(QStringView name, const QJsonValue& value);
    // A number token exactly as given (as read from other JSON), for numbers a double cannot
    // hold. It must be a JSON number.
    JsonObjectWriter& number(QStringView name, QByteArrayView token);

    QByteArray toJson() const { return m_json + '}'; }

private:
    void beginMember(QStringView name);

    QByteArray m_json = "{";
};

void appendJsonString(QByteArray& out, QStringView text);
void appendJsonValue(QByteArray& out, const QJsonValue& value);

// A JSON number as written in JSON: integers in decimal, other numbers in their shortest
// exact form.
QByteArray jsonNumberText(const QJsonValue& number);

// Whether the text is one JSON number token: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJsonNumberToken(QByteArrayView token);
