#pragma once

#include <QByteArray>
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
