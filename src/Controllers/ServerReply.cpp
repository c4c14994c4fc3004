/*
 * Turns the text of a backend reply into typed values, or into a Failure that says what did not
 * fit. ServerReply::decode accepts only a JSON object; the member readers then check types as they
 * go, and the first mismatch ends the read with its Failure. readLoginReply takes a sign-in reply
 * from text to result, while profiles builds its list through ProfileEntry::fromJson.
 */
#include "ServerReply.h"

#include "Controllers/JsonObjectWriter.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace {

Failure wrongType(QStringView name, const char* expected) {
    return Failure{QStringLiteral("the reply's \"%1\" is not %2").arg(name, QLatin1String(expected))};
}

// Nothing is converted: the number 200 is refused where "200" passes, and an absent member, being
// Undefined, fails the same way.
Result<QString> textOf(const QJsonValue& value, QStringView name) {
    if (!value.isString())
        return wrongType(name, "a text");
    return value.toString();
}

} // namespace

// Never fails, unlike textOf. An absent member and a null both read "null", so callers cannot tell
// them from the text "null".
QString jsonTextForm(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        return QString::fromLatin1(jsonNumberText(value));
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QStringLiteral("null");
    case QJsonValue::Array:
    case QJsonValue::Object:
        break;
    }
    QByteArray json;
    appendJsonValue(json, value);
    return QString::fromUtf8(json);
}

bool reportsSuccess(QStringView codeText) {
    return codeText.contains(u"200");
}

Result<ProfileEntry> ProfileEntry::fromJson(const QJsonValue& value) {
    // A value that is not an object becomes an empty one here, so it fails below on LoginName.
    const auto object = value.toObject();
    const auto loginName = textOf(object.value(u"LoginName"), u"LoginName");
    if (!loginName)
        return loginName.failure();
    const auto windows = textOf(object.value(u"windows"), u"windows");
    if (!windows)
        return windows.failure();
    const auto datetime = textOf(object.value(u"datetime"), u"datetime");
    if (!datetime)
        return datetime.failure();
    // linkCode is kept as it came; its type is checked only in linkCodeText, so an odd code does
    // not cost the whole list.
    return ProfileEntry{*loginName, *windows, *datetime, object.value(u"linkCode")};
}

Result<QString> ProfileEntry::linkCodeText() const {
    return textOf(linkCode, u"linkCode");
}

namespace {

// Qt's reader drops a U+FEFF that opens a string, taking it for a byte order mark, so a
// member or key beginning with one would arrive without it. Inside strings the character is
// written as an escape, which reads as itself; elsewhere it is left alone.
QByteArray withByteOrderMarksEscaped(const QString& text) {
    constexpr char16_t mark = 0xfeff;
    // The search starts at 1 because a mark inside a string has at least the opening quotation
    // mark before it.
    if (text.indexOf(QChar(mark), 1) < 0)
        return text.toUtf8();
    QString json;
    json.reserve(text.size() + 16);
    bool inString = false;
    bool escaped = false;
    for (const QChar c : text) {
        if (inString && !escaped && c == QChar(mark)) {
            json.append(u"\\ufeff");
            continue;
        }
        json.append(c);
        // In "a\"b" the backslash sets escaped, so the next quotation mark only clears it and the
        // string runs on to the last one.
        if (escaped)
            escaped = false;
        else if (c == u'\\')
            escaped = inString;
        else if (c == u'"')
            inString = !inString;
    }
    return json.toUtf8();
}

} // namespace

Result<ServerReply> ServerReply::decode(const QString& text) {
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(withByteOrderMarksEscaped(text), &error);
    if (error.error != QJsonParseError::NoError)
        return Failure{QStringLiteral("the reply is not JSON: %1").arg(error.errorString())};
    if (!document.isObject())
        return Failure{QStringLiteral("the reply is not a JSON object")};
    return ServerReply(document.object());
}

Result<QString> ServerReply::textMember(QStringView name) const {
    return textOf(member(name), name);
}

Result<QJsonArray> ServerReply::listMember(QStringView name) const {
    const auto value = member(name);
    if (!value.isArray())
        return wrongType(name, "a list");
    return value.toArray();
}

Result<CodeAndMessage> ServerReply::codeAndMessage() const {
    const auto code = textMember(u"code");
    if (!code)
        return code.failure();
    const auto message = textMember(u"message");
    if (!message)
        return message.failure();
    return CodeAndMessage{*code, *message};
}

Result<QList<ProfileEntry>> ServerReply::profiles() const {
    const auto list = listMember(u"message");
    if (!list)
        return list.failure();
    QList<ProfileEntry> entries;
    for (const auto& value : *list) {
        auto entry = ProfileEntry::fromJson(value);
        // One bad entry fails the whole list; no partial list is returned.
        if (!entry)
            return entry.failure();
        entries.append(std::move(entry).value());
    }
    return entries;
}

Result<LoginReply> readLoginReply(const QString& text) {
    const auto reply = ServerReply::decode(text);
    if (!reply)
        return reply.failure();
    const auto code = reply->textMember(u"code");
    if (!code)
        return code.failure();
    // A message that is not a text, such as a list, leaves the field empty instead of failing the
    // sign-in.
    const auto message = reply->member(u"message");
    return LoginReply{*code, reply->textForm(u"pageId"), reply->textForm(u"link"),
                      message.isString() ? std::optional(message.toString()) : std::nullopt};
}
