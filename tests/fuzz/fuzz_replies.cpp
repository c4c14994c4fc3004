// Feeds outside bytes through every reader of backend and address echo replies: the charset
// decoding by Content-Type, the JSON decoding, the typed reads each caller makes, and the
// request bodies written back from what a reply carried. Besides crashes, it aborts when a
// reader breaks one of the properties checked below.
//
// An input is one byte choosing the reader, then the Content-Type up to the first line feed,
// then the body. The choice byte is 'L' for the login screen, 'D' for the add-user dialog of
// the dashboard, 'A' for the add-user dialog of the profiles screen, 'R' for a removal, 'P'
// for the profiles list and 'E' for the address echo. In lower case the reply has no
// Content-Type and the body follows the byte at once. Any other byte picks by its value.
#include "Controllers/JsonObjectWriter.h"
#include "Controllers/ServerReply.h"
#include "platform/HttpExchange.h"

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
void readTextForm(const ServerReply& reply, QStringView name) {
    const auto value = reply.member(name);
    const auto text = reply.textForm(name);
    if (value.isString())
        require(text == value.toString(), "the text form of a text is the text");
    if (value.isArray() || value.isObject()) {
        require(text.toUtf8() == written(value), "the text form of a list or object is its JSON");
        checkWrittenBack(value);
    }
}

void readLogin(const ServerReply& reply) {
    const auto code = reply.textMember(u"code");
    if (!code || !reportsSuccess(*code))
        return;
    readTextForm(reply, u"pageId");
    readTextForm(reply, u"link");
}

void readAddUserFromDashboard(const ServerReply& reply) {
    if (const auto code = reply.textMember(u"code"))
        reportsSuccess(*code);
}

void readCodeAndMessage(const ServerReply& reply) {
    if (const auto read = reply.codeAndMessage())
        read->succeeded();
}

// Each profile shown may be opened (its link code as text) or removed (its link code sent
// back as it came, in the removal body).
void readProfiles(const ServerReply& reply) {
    readTextForm(reply, u"code");
    if (!reply.isSuccess())
        return;
    const auto entries = reply.profiles();
    if (!entries)
        return;
    for (const auto& entry : *entries) {
        if (const auto text = entry.linkCodeText())
            require(*text == entry.linkCode.toString(), "an opened link code is its text");
        JsonObjectWriter removal;
        removal.text(u"registeredOwner", u"owner")
            .value(u"remove", entry.linkCode)
            .text(u"userName", u"user");
        const auto body = readBack(removal.toJson());
        require(body.isObject(), "a removal body is a JSON object");
        require(written(body.object().value(u"remove")) == written(entry.linkCode),
                "a removal sends the link code as it came");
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

    const auto reply = ServerReply::decode(*text);
    if (!reply)
        return 0;
    switch (input.reader) {
    case 'L':
        readLogin(*reply);
        break;
    case 'D':
        readAddUserFromDashboard(*reply);
        break;
    case 'A':
    case 'R':
        readCodeAndMessage(*reply);
        break;
    case 'P':
        readProfiles(*reply);
        break;
    }
    return 0;
}
