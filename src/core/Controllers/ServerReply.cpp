#include "ServerReply.h"

#include "core/Controllers/JsonObjectWriter.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace {

Failure wrongType(QStringView name, const char* expected) {
    return Failure{QStringLiteral("the reply's \"%1\" is not %2").arg(name, QLatin1String(expected))};
}

Result<QString> textOf(const QJsonValue& value, QStringView name) {
    if (!value.isString())
        return wrongType(name, "a text");
    return value.toString();
}

} // namespace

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
    return ProfileEntry{*loginName, *windows, *datetime, LinkCode(object.value(u"linkCode"))};
}

Result<QString> LinkCode::text() const {
    return textOf(m_value, u"linkCode");
}

QString LinkCode::keyText() const {
    if (m_value.isString())
        return m_value.toString();
    if (!m_numberToken.isEmpty())
        return QString::fromLatin1(m_numberToken);
    return jsonTextForm(m_value);
}

namespace {

// Walks JSON text that QJsonDocument has already accepted, to find number tokens as they
// were written: QJsonDocument keeps numbers only as doubles (or 64-bit integers).
class JsonTokens {
public:
    explicit JsonTokens(QStringView text)
        : m_text(text) {
        // A byte order mark may open the document.
        if (!m_text.isEmpty() && m_text.front() == QChar(0xfeff))
            ++m_pos;
    }

    // The number token of the member named name of the object at the current position (the
    // last one, as in QJsonDocument), or empty when it is absent or no number. Leaves the
    // position after the object.
    QStringView numberMember(QStringView name) {
        QStringView token;
        forEachMember([&](QStringView key) {
            if (!isKey(key, name))
                return false;
            token = numberHere();
            return true;
        });
        return token;
    }

    // For each element of the list under the member named name of the object at the current
    // position, the number token of its member named elementMember, or empty.
    QList<QStringView> numberMembersOfList(QStringView name, QStringView elementMember) {
        QList<QStringView> tokens;
        forEachMember([&](QStringView key) {
            if (!isKey(key, name))
                return false;
            skipSpace();
            if (peek() != u'[')
                return false;
            // The last member of that name wins, as in QJsonDocument.
            tokens.clear();
            ++m_pos;
            for (skipSpace(); !atEnd() && peek() != u']'; skipSeparator()) {
                skipSpace();
                tokens.append(peek() == u'{' ? numberMember(elementMember) : (skipValue(), QStringView()));
            }
            ++m_pos;
            return true;
        });
        return tokens;
    }

private:
    // Calls visit(key) with the position at each member's value; visit answers whether it
    // took the value, else the value is skipped.
    template <typename Visit> void forEachMember(Visit visit) {
        skipSpace();
        if (peek() != u'{') {
            skipValue();
            return;
        }
        ++m_pos;
        for (skipSpace(); !atEnd() && peek() != u'}'; skipSeparator()) {
            skipSpace();
            const auto key = string();
            skipSpace();
            ++m_pos; // ':'
            if (!visit(key))
                skipValue();
        }
        ++m_pos;
    }

    static bool isKey(QStringView raw, QStringView name) {
        if (!raw.contains(u'\\'))
            return raw == name;
        // Escapes in a key: let the reader that accepted it say what it means.
        const auto json = QStringLiteral("[\"%1\"]").arg(raw).toUtf8();
        return QJsonDocument::fromJson(json).array().at(0).toString() == name;
    }

    // Qt also takes a few numbers that JSON does not (.5, 1.): every scalar but a literal.
    QStringView numberHere() {
        skipSpace();
        if (QStringView(u"\"{[tfn").contains(peek())) {
            skipValue();
            return {};
        }
        return scalar();
    }

    bool atEnd() const { return m_pos >= m_text.size(); }
    QChar peek() const { return atEnd() ? QChar() : m_text[m_pos]; }
    void skipSpace() {
        while (m_pos < m_text.size() &&
               (peek() == u' ' || peek() == u'\t' || peek() == u'\n' || peek() == u'\r'))
            ++m_pos;
    }
    void skipSeparator() {
        skipSpace();
        if (peek() == u',')
            ++m_pos;
    }
    // At the opening quote: the raw text between the quotes.
    QStringView string() {
        const auto start = std::min(++m_pos, m_text.size());
        while (!atEnd() && peek() != u'"')
            m_pos += peek() == u'\\' ? 2 : 1;
        const auto end = std::min(m_pos++, m_text.size());
        return m_text.sliced(start, end - start);
    }
    QStringView scalar() {
        const auto start = m_pos;
        while (m_pos < m_text.size() && !QStringView(u",]} \t\n\r").contains(peek()))
            ++m_pos;
        return m_text.sliced(start, m_pos - start);
    }
    void skipValue() {
        skipSpace();
        if (peek() == u'"') {
            string();
            return;
        }
        if (peek() != u'{' && peek() != u'[') {
            scalar();
            return;
        }
        int depth = 0;
        do {
            if (peek() == u'"') {
                string();
                continue;
            }
            if (peek() == u'{' || peek() == u'[')
                ++depth;
            else if (peek() == u'}' || peek() == u']')
                --depth;
            ++m_pos;
        } while (depth > 0 && m_pos < m_text.size());
    }

    QStringView m_text;
    qsizetype m_pos = 0;
};

// A plain integer token: an optional minus sign and digits only.
bool isIntegerToken(QStringView token) {
    const auto digits = token.startsWith(u'-') ? token.sliced(1) : token;
    return !digits.isEmpty() &&
           std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

} // namespace

namespace {

// Qt's reader drops a U+FEFF that opens a string, taking it for a byte order mark, so a
// member or key beginning with one would arrive without it. Inside strings the character is
// written as an escape, which reads as itself; elsewhere it is left alone.
QByteArray withByteOrderMarksEscaped(const QString& text) {
    constexpr char16_t mark = 0xfeff;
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
    return ServerReply(document.object(), text);
}

QString ServerReply::textForm(QStringView name) const {
    const auto value = member(name);
    // An integer beyond 64 bits is a double to QJsonDocument; its digits are in the text.
    if (value.isDouble() && value.toVariant().typeId() != QMetaType::LongLong &&
        std::abs(value.toDouble()) >= 0x1p63) {
        if (const auto token = JsonTokens(m_text).numberMember(name); isIntegerToken(token))
            return token.toString();
    }
    return jsonTextForm(value);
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
    entries.reserve(list->size());
    bool numericLinkCodes = false;
    for (const auto& value : *list) {
        auto entry = ProfileEntry::fromJson(value);
        if (!entry)
            return entry.failure();
        numericLinkCodes = numericLinkCodes || entry->linkCode.value().isDouble();
        entries.append(std::move(entry).value());
    }
    // Only then is the text walked again.
    if (numericLinkCodes) {
        const auto tokens = JsonTokens(m_text).numberMembersOfList(u"message", u"linkCode");
        for (qsizetype i = 0; i < entries.size() && i < tokens.size(); ++i) {
            // A number only Qt reads (.5) goes back in JSON's own form.
            const auto token = tokens[i].toLatin1();
            if (entries[i].linkCode.value().isDouble() && isJsonNumberToken(token))
                entries[i].linkCode = LinkCode(entries[i].linkCode.value(), token);
        }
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
    LoginReply login{*code, reply->textForm(u"pageId"), reply->textForm(u"link"), std::nullopt};
    if (const auto message = reply->member(u"message"); message.isString())
        login.message = message.toString();
    return login;
}

Result<CodeAndMessage> readCodeAndMessage(const QString& text) {
    const auto reply = ServerReply::decode(text);
    if (!reply)
        return reply.failure();
    return reply->codeAndMessage();
}

Result<ProfilesReply> readProfilesReply(const QString& text) {
    const auto reply = ServerReply::decode(text);
    if (!reply)
        return reply.failure();
    if (!reply->isSuccess())
        return ProfilesReply{};
    auto profiles = reply->profiles();
    if (!profiles)
        return profiles.failure();
    return ProfilesReply{true, std::move(profiles).value()};
}
