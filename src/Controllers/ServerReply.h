#pragma once

#include "Controllers/Result.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// The text form of a JSON value: a text is itself, an integer its decimal digits, true and
// false "true" and "false", null and an absent member "null". Other numbers take their
// shortest exact form (1.5, 1e+21) and lists and objects their compact JSON text.
QString jsonTextForm(const QJsonValue& value);

// The success test of every reply: the text form of "code" contains "200".
bool reportsSuccess(QStringView codeText);

// One profile of the profiles reply. The three texts it shows are demanded when the entry
// is read; the link code is kept as it came, for a removal to send back unchanged.
struct ProfileEntry {
    QString LoginName;
    QString windows;
    QString datetime;
    QJsonValue linkCode;

    // Fails unless the value is an object whose LoginName, windows and datetime are texts.
    static Result<ProfileEntry> fromJson(const QJsonValue& value);
    // The link code that opening a profile appends to the dashboard address; fails unless
    // it is a text.
    Result<QString> linkCodeText() const;
};

// What the reads of code and message by the removal and by the add-user dialog of the
// profiles screen demand: both texts, both read before the success test.
struct CodeAndMessage {
    QString code;
    QString message;
    bool succeeded() const { return reportsSuccess(code); }
};

// What the login screen and the dashboard's add-user read: code must be a text; pageId and
// link are read as text forms; message only when it is a text (for the refusal dialog).
struct LoginReply {
    QString code;
    QString pageId;
    QString link;
    std::optional<QString> message;
    bool succeeded() const { return reportsSuccess(code); }
};
Result<LoginReply> readLoginReply(const QString& text);

// A backend reply body decoded from JSON; always an object.
class ServerReply {
public:
    // An empty object, for holders that need a default.
    ServerReply() = default;

    // Fails unless the text is JSON and an object.
    static Result<ServerReply> decode(const QString& text);

    const QJsonObject& object() const { return m_object; }
    // Undefined when absent.
    QJsonValue member(QStringView name) const { return m_object.value(name); }
    QString textForm(QStringView name) const { return jsonTextForm(member(name)); }
    // reportsSuccess on the text form of "code", whatever its type.
    bool isSuccess() const { return reportsSuccess(textForm(u"code")); }

    // Typed reads: each fails when the member is absent or of another type.
    Result<QString> textMember(QStringView name) const;
    Result<QJsonArray> listMember(QStringView name) const;

    // "code" and "message", both texts.
    Result<CodeAndMessage> codeAndMessage() const;
    // "message" as the list of profiles; every entry read by ProfileEntry::fromJson.
    Result<QList<ProfileEntry>> profiles() const;

private:
    explicit ServerReply(QJsonObject object)
        : m_object(std::move(object)) {}

    QJsonObject m_object;
};
