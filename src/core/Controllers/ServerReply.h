#pragma once

#include "core/Controllers/Result.h"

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

// A profile's link code exactly as the profiles reply carried it. Mostly a text; any other
// JSON value is kept, and a number with the token it was written as: a double holds 17
// digits, and 12345678901234567890 must go back in a removal as sent, not as
// 1.2345678901234567e+19.
class LinkCode {
public:
    LinkCode() = default;
    // A value without a token of its own: a number goes back in its shortest exact form.
    LinkCode(QJsonValue value)
        : m_value(std::move(value)) {}
    LinkCode(QJsonValue value, QByteArray numberToken)
        : m_value(std::move(value))
        , m_numberToken(std::move(numberToken)) {}

    const QJsonValue& value() const { return m_value; }
    // The number as the reply wrote it; empty unless the value is a number read from a reply.
    const QByteArray& numberToken() const { return m_numberToken; }
    // What opening the profile appends to the dashboard address; fails unless it is a text.
    Result<QString> text() const;
    // The code as text, whatever its type, for what is kept under it (a profile's web data):
    // a text is itself, a number the token the reply wrote.
    QString keyText() const;

    friend bool operator==(const LinkCode&, const LinkCode&) = default;

private:
    QJsonValue m_value;
    QByteArray m_numberToken;
};

// One profile of the profiles reply. The three texts it shows are demanded when the entry
// is read; the link code is kept as it came, for a removal to send back unchanged.
struct ProfileEntry {
    QString LoginName;
    QString windows;
    QString datetime;
    LinkCode linkCode;

    // Fails unless the value is an object whose LoginName, windows and datetime are texts.
    // A numeric link code keeps only its value here (ServerReply::profiles adds the token).
    static Result<ProfileEntry> fromJson(const QJsonValue& value);
    // The link code that opening a profile appends to the dashboard address; fails unless
    // it is a text.
    Result<QString> linkCodeText() const { return linkCode.text(); }
};

// What the reads of code and message by the removal and by the add-user dialog of the
// profiles screen demand: both texts, both read before the success test.
struct CodeAndMessage {
    QString code;
    QString message;
    bool succeeded() const { return reportsSuccess(code); }
};

// A backend reply body decoded from JSON; always an object.
class ServerReply {
public:
    // An empty object, for holders that need a default.
    ServerReply() = default;

    // Fails unless the text is JSON and an object.
    static Result<ServerReply> decode(const QString& text);

    // Undefined when absent.
    QJsonValue member(QStringView name) const { return m_object.value(name); }
    // jsonTextForm, except that an integer too large for 64 bits keeps all its digits.
    QString textForm(QStringView name) const;
    // reportsSuccess on the text form of "code", whatever its type.
    bool isSuccess() const { return reportsSuccess(textForm(u"code")); }

    // Typed reads: each fails when the member is absent or of another type.
    Result<QString> textMember(QStringView name) const;
    Result<QJsonArray> listMember(QStringView name) const;

    // "code" and "message", both texts.
    Result<CodeAndMessage> codeAndMessage() const;
    // "message" as the list of profiles; every entry read by ProfileEntry::fromJson, and a
    // numeric link code with its token from the reply's text.
    Result<QList<ProfileEntry>> profiles() const;

private:
    ServerReply(QJsonObject object, QString text)
        : m_object(std::move(object))
        , m_text(std::move(text)) {}

    QJsonObject m_object;
    // The JSON as it came, for what the object cannot hold exactly.
    QString m_text;
};

// The reads of each caller, from the reply text to what the caller uses. Each fails like
// the call it ends: a text that is not a JSON object, or a member of a type the caller
// excludes.

// What the login screen and the dashboard's add-user read: code must be a text; pageId and
// link are read as text forms; message only when it is a text (for the refusal dialog).
struct LoginReply {
    QString code;
    QString pageId;                 // text form
    QString link;                   // text form
    std::optional<QString> message; // set only when "message" is a text
    bool succeeded() const { return reportsSuccess(code); }
};
Result<LoginReply> readLoginReply(const QString& text);

// The removal and the profiles screen's add-user: both texts (CodeAndMessage).
Result<CodeAndMessage> readCodeAndMessage(const QString& text);

// The profiles list: code any type; on success message must be a list of entries.
// profiles is empty and succeeded false when code has no "200".
struct ProfilesReply {
    bool succeeded = false;
    QList<ProfileEntry> profiles;
};
Result<ProfilesReply> readProfilesReply(const QString& text);
