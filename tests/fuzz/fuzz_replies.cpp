// Feeds outside bytes through every reader of backend and address echo replies: the charset
// decoding by Content-Type, the shared readers each caller uses (readLoginReply,
// readCodeAndMessage, readProfilesReply), and the request bodies written back from what a
// reply carried. Besides crashes, it aborts when a
// reader breaks one of the properties checked below.
//
// An input is one byte choosing the reader, then the Content-Type up to the first line feed,
// then the body. The choice byte is 'L' for the login screen, 'D' for the add-user dialog of
// the dashboard, 'A' for the add-user dialog of the profiles screen, 'R' for a removal, 'P'
// for the profiles list and 'E' for the address echo. In lower case the reply has no
// Content-Type and the body follows the byte at once. Any other byte picks by its value. The
// login screen and the dashboard's add-user share one reader, as do the removal and the
// profiles screen's add-user.
#include "core/Controllers/JsonObjectWriter.h"
#include "core/Controllers/ServerReply.h"
#include "core/platform/HttpExchange.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

void require(bool holds, const char* property) {
    if (holds)
        return;
    std::fprintf(stderr, "broken property: %s\n", property);
    std::abort();
}

struct Input {
    char reader = 'E';
    std::optional<QByteArray> contentType;
    QByteArray body;
};

Input split(const uint8_t* data, size_t size) {
    Input input;
    if (size == 0)
        return input;
    static constexpr char readers[] = "LDARPE";
    const char choice = static_cast<char>(data[0]);
    const auto rest = QByteArray(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    bool withContentType = true;
    if (choice != '\0' && std::strchr(readers, choice)) {
        input.reader = choice;
    } else if (const char upper = static_cast<char>(choice - 'a' + 'A');
               choice >= 'a' && choice <= 'z' && std::strchr(readers, upper)) {
        input.reader = upper;
        withContentType = false;
    } else {
        input.reader = readers[data[0] % 6];
        withContentType = data[0] & 0x80;
    }
    if (!withContentType) {
        input.body = rest;
        return input;
    }
    const auto lineEnd = rest.indexOf('\n');
    input.contentType = lineEnd < 0 ? rest : rest.left(lineEnd);
    input.body = lineEnd < 0 ? QByteArray() : rest.mid(lineEnd + 1);
    return input;
}

// Strict decoding gives back exactly the bytes that came, in one of the three charsets.
void checkDecodedText(const QString& text, const QByteArray& body) {
    const bool asUtf8 = text.toUtf8() == body;
    const bool asLatin1 =
        std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= 0xff; }) &&
        text.toLatin1() == body;
    require(asUtf8 || asLatin1, "the decoded text is the body in UTF-8, ISO-8859-1 or US-ASCII");
}

// The JSON that the writer made, read back. Qt's reader drops a raw U+FEFF at the start of a
// text (it takes it for a byte order mark), which another reader would keep: the same
// character as an escape reads back as itself.
QJsonDocument readBack(QByteArray json) {
    return QJsonDocument::fromJson(json.replace("\xef\xbb\xbf", "\\ufeff"));
}

QByteArray written(const QJsonValue& value) {
    QByteArray json;
    appendJsonValue(json, value);
    return json;
}

// What the writer makes of a value read from a reply reads back as the same value.
void checkWrittenBack(const QJsonValue& value) {
    const auto json = written(value);
    const auto document = readBack("[" + json + "]");
    require(document.isArray(), "a value read is written as JSON");
    require(written(document.array().at(0)) == json, "a value written reads back as itself");
}

// Members whose type the caller leaves open are only looked at through their text form.
void checkTextForm(const ServerReply& reply, QStringView name, const QString& text) {
    const auto value = reply.member(name);
    require(text == reply.textForm(name), "a reader's text form is the reply's");
    if (value.isString())
        require(text == value.toString(), "the text form of a text is the text");
    if (value.isArray() || value.isObject()) {
        require(text.toUtf8() == written(value), "the text form of a list or object is its JSON");
        checkWrittenBack(value);
    }
}

// The login screen's read and the dashboard's add-user's: the same reader.
void readLogin(const QString& text) {
    const auto login = readLoginReply(text);
    const auto reply = ServerReply::decode(text);
    require(login.ok() == (reply.ok() && reply->member(u"code").isString()),
            "a login reply demands a text code");
    if (!login)
        return;
    require(login->code == reply->member(u"code").toString(), "the login's code is the reply's");
    require(login->succeeded() == reportsSuccess(login->code), "success is the code's test");
    checkTextForm(*reply, u"pageId", login->pageId);
    checkTextForm(*reply, u"link", login->link);
    const auto message = reply->member(u"message");
    require(login->message.has_value() == message.isString(), "the message is read only when it is a text");
    if (login->message)
        require(*login->message == message.toString(), "the message is the reply's");
}

void readCodeAndMessageReply(const QString& text) {
    const auto read = readCodeAndMessage(text);
    const auto reply = ServerReply::decode(text);
    require(read.ok() ==
                (reply.ok() && reply->member(u"code").isString() && reply->member(u"message").isString()),
            "code and message are both demanded as texts");
    if (read)
        require(read->succeeded() == reportsSuccess(read->code), "success is the code's test");
}

// Each profile shown may be opened (its link code as text) or removed (its link code sent
// back as it came, in the removal body).
void readProfiles(const QString& text) {
    const auto read = readProfilesReply(text);
    const auto reply = ServerReply::decode(text);
    require(reply.ok() || !read.ok(), "a list that is no JSON object fails");
    if (reply.ok() && !reply->isSuccess())
        require(read.ok(), "an unsuccessful list is no failure");
    if (!read)
        return;
    checkTextForm(*reply, u"code", reply->textForm(u"code"));
    require(read->succeeded == reply->isSuccess(), "success is the code's test");
    if (!read->succeeded)
        require(read->profiles.isEmpty(), "an unsuccessful list shows nothing");
    for (const auto& entry : read->profiles) {
        const auto& linkCode = entry.linkCode;
        if (const auto opened = entry.linkCodeText())
            require(*opened == linkCode.value().toString(), "an opened link code is its text");
        const auto& token = linkCode.numberToken();
        require(token.isEmpty() || (linkCode.value().isDouble() && isJsonNumberToken(token)),
                "only a numeric link code keeps a token, and that is a JSON number");
        require(token.isEmpty() || text.contains(QString::fromLatin1(token)), "the token is in the reply");
        JsonObjectWriter removal;
        removal.text(u"registeredOwner", u"owner");
        if (!token.isEmpty())
            removal.number(u"remove", token);
        else
            removal.value(u"remove", linkCode.value());
        removal.text(u"userName", u"user");
        const auto json = removal.toJson();
        const auto body = readBack(json);
        require(body.isObject(), "a removal body is a JSON object");
        const auto sent = body.object().value(u"remove");
        if (!token.isEmpty()) {
            require(json.contains(",\"remove\":" + token + ","), "the token goes as it came");
            require(sent.toDouble() == linkCode.value().toDouble(), "the token is the number that was read");
        } else {
            require(written(sent) == written(linkCode.value()), "a removal sends the link code as it came");
        }
    }
}

// The echo's text goes into the login body unchanged.
void readEcho(const QString& address) {
    JsonObjectWriter login;
    login.text(u"Mobile", u"0123").text(u"ip_address", address).text(u"computerName", u"DESK");
    const auto body = readBack(login.toJson());
    require(body.isObject(), "a login body is a JSON object");
    require(body.object().value(u"ip_address").toString() == address, "the login body carries the address");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto input = split(data, size);
    const auto text = decodeBodyText(input.contentType, input.body);
    if (!text)
        return 0;
    checkDecodedText(*text, input.body);
    if (input.reader == 'E') {
        readEcho(*text);
        return 0;
    }

    switch (input.reader) {
    case 'L':
    case 'D':
        readLogin(*text);
        break;
    case 'A':
    case 'R':
        readCodeAndMessageReply(*text);
        break;
    case 'P':
        readProfiles(*text);
        break;
    }
    return 0;
}
