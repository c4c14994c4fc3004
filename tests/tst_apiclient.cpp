/*
 * Runs the API client's calls and reply readers under Qt Test, with two local HTTP servers playing
 * the API and the service that echoes the public address. A fixture points the process-wide
 * services at these servers and at a fake computer's facts before a test or data row, and puts the
 * old services back afterwards. The network tests set a handler, await a call, and compare its
 * result with the requests the servers recorded. A login asks the echo first and then posts the
 * answer to the API, while listing and removing profiles go to the API alone. The reader tests
 * skip the network and hand bytes straight to the decoding functions. Handlers, time limits and
 * facts have to be changed before the call that should meet them.
 */
#include "FakeWindowsFacts.h"
#include "HttpTestServer.h"
#include "TestSupport.h"
#include "core/AppServices.h"
#include "core/Controllers/APIControllers.h"
#include "core/Controllers/JsonObjectWriter.h"
#include "core/Controllers/ServerReply.h"
#include "core/platform/DeviceIdentity.h"
#include "core/platform/PublicAddress.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTest>

using namespace testsupport;
using namespace std::chrono_literals;
using Tls = HttpTestServer::Tls;

namespace {

// Runs an event loop until the coroutine has finished, so a test can read the result on its next
// line. Network events and timers go on being handled during the wait, which the calls need in
// order to complete. The task is consumed and cannot be awaited a second time.
template <typename T> T await(QCoro::Task<T>&& task) {
    return QCoro::waitFor(std::move(task));
}

// The fake computer's facts as the bodies carry them.
const QByteArray identityHead = "\"computerName\":\"DESK-7.corp.example\","
                                "\"deviceId\":\"{6F0A2C1E-8B3D-4E55-9A7C-2D1B0E9F4A11}\","
                                "\"numberOfCores\":8,\"productName\":\"Windows 10 Pro\",\"productType\":1,"
                                "\"registeredOwner\":\"Shop Owner\"";
// Kept apart from the head because a removal places its own member between the two. Neither half
// carries the outer braces or the comma that joins them, so each expectation has to add those
// itself.
const QByteArray identityTail = "\"userName\":\"merchant\",\"buildNumber\":19045,\"displayVersion\":\"22H2\","
                                "\"releaseId\":\"2009\",\"buildLab\":\"19041.vb_release.191206-1406\","
                                "\"buildLabEx\":\"19041.1.amd64fre.vb_release.191206-1406\"";

// The line break at the end belongs to the value: a login passes the echo's body on untrimmed, and
// it shows up in the login body as the two characters \n.
const QByteArray echoedAddress = "203.0.113.7\n";

// What Qt may add by itself; everything else would be a header of ours.
const QList<QByteArray> clientHeaders = {"host", "connection", "accept-encoding", "accept-language",
                                         "user-agent"};

// Qt's parser takes only an object or a list as a document, so a bare value is wrapped first and
// then taken out: 42 is parsed as {"v":42}. A text that does not parse comes back as an undefined
// value, not as an error.
QJsonValue jsonValue(const QByteArray& json) {
    return QJsonDocument::fromJson("{\"v\":" + json + "}").object().value(u"v");
}

// Gives a failure message for either outcome, because some checks expect a call to fail. When such
// a call succeeds against expectation, the message shows the text it returned.
QString causeOf(const Result<QString>& result) {
    return result.ok() ? QStringLiteral("succeeded with: ") + *result : result.cause();
}

} // namespace

// Qt Test runs the private slots as tests, and a slot whose name ends in _data supplies the rows
// for the one it is named after. init() and cleanup() run around each row, not just around each
// test, so a row starts with fresh servers, empty request lists and unchanged facts.
class TestApiClient : public QObject {
    Q_OBJECT
private:
    // Copy of the whole services object as it stood before the row. Restoring it in one assignment
    // also undoes what a test changed by itself, such as a shorter time limit.
    AppServices saved;
    // Owned here, while the services hold a plain pointer to it. It therefore has to outlive the
    // calls of a test and may go only after the services have been restored.
    std::unique_ptr<FakeWindowsFacts> facts;
    std::unique_ptr<HttpTestServer> api;
    // Answers the lookup of the public address. A count of zero requests here shows that a call
    // made no lookup.
    std::unique_ptr<HttpTestServer> echo;

    // Changes the setting only. Tests that bring their own server call this again, and the next
    // call then goes there.
    void useApi(HttpTestServer& server) { AppServices::instance().settings.apiBaseUrl = server.baseUrl(); }
    // Takes a complete URL, not a server, so that a test can also name an address where nothing
    // listens.
    void useEcho(const QString& url) { AppServices::instance().settings.publicIpServiceUrl = url; }

    // Performs a whole login: gathering the device identity, looking up the address, posting. The
    // defaults serve the tests that do not look at the credentials.
    Result<QString> login(const QString& merchantId = QStringLiteral("M-1")) {
        return await(apiControllers::desktoplogin(merchantId, QStringLiteral("key"),
                                                  QStringLiteral("content"), QStringLiteral("0123")));
    }
    // The simplest exchange with the API, since it involves no address lookup. The tests of
    // redirects, limits and charsets use it so that one API request matches one call.
    Result<QString> profiles() { return await(apiControllers::getUserProfiles()); }

    // Reads what the login put into its body, whether an address or the description of a failed
    // lookup. The last request recorded by the API server must be a login: with no request at all,
    // last() has nothing to return, and a body of another call has no such member and gives an
    // empty text.
    QString sentAddress() const {
        return QJsonDocument::fromJson(api->requests.last().body).object().value(u"ip_address").toString();
    }

private slots:
    void init() {
        // Has to come first, before the lines below overwrite parts of the services.
        saved = AppServices::instance();
        // Drops the identity left from an earlier row, so that the next call gathers it from this
        // row's facts. Tests may still alter the facts after init(), because they are read when a
        // call needs them.
        resetDeviceIdentity();
        facts = std::make_unique<FakeWindowsFacts>();
        api = std::make_unique<HttpTestServer>();
        echo = std::make_unique<HttpTestServer>();
        // A minimal successful reply, which lets tests that only look at the request do without a
        // handler of their own.
        api->setHandler([](const RecordedRequest&) {
            return HttpTestServer::response(200, "{\"code\":\"200\",\"message\":\"ok\"}");
        });
        echo->setHandler([](const RecordedRequest&) {
            return HttpTestServer::response(200, echoedAddress, QByteArray("text/plain"));
        });
        auto& services = AppServices::instance();
        services.deviceFacts = facts.get();
        // Long enough not to interfere with tests that are not about time. Those that are about it
        // set a few hundred milliseconds instead.
        services.requestTimeout = 10s;
        // Makes certificates issued by the test authority acceptable. Without this line the TLS
        // tests that expect success would be refused like the self-signed ones.
        services.trustedCertificates = testCertificateAuthority();
        useApi(*api);
        useEcho(echo->url(QStringLiteral("/ip")));
    }
    // Runs after a failed test as well, so one failure does not leave its settings to the next
    // row.
    void cleanup() {
        // Goes before the resets below, since the services still point at the fake facts until
        // this assignment has replaced them.
        AppServices::instance() = saved;
        resetDeviceIdentity();
        api.reset();
        echo.reset();
        facts.reset();
    }

    // Bodies

    void writesTextsAsJson_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("json");
        // Both characters gain a backslash: the five characters a"b\c become a\"b\\c between
        // quotation marks.
        QTest::newRow("quotation mark and reverse solidus") << "a\"b\\c" << QByteArray("\"a\\\"b\\\\c\"");
        QTest::newRow("short escapes") << "\b\f\n\r\t" << QByteArray("\"\\b\\f\\n\\r\\t\"");
        QTest::newRow("other control characters")
            << QString(QChar(0x01)) + QChar(0x1f) + QChar(0x00) << QByteArray("\"\\u0001\\u001f\\u0000\"");
        // JSON allows both characters to stand as they are, and the writer must not add the
        // optional escape for the solidus.
        QTest::newRow("solidus and DEL unchanged") << "/\x7f" << QByteArray("\"/\x7f\"");
        QTest::newRow("non-ASCII as UTF-8")
            << QStringLiteral("\u00e9\u20ac") << QByteArray("\"\xc3\xa9\xe2\x82\xac\"");
        // U+1F600 is held as the two units D83D DE00 in the QString. They must be joined into one
        // four-byte UTF-8 sequence, not written as two escapes or as three bytes each.
        QTest::newRow("surrogate pair as one character")
            << QStringLiteral("\U0001F600") << QByteArray("\"\xf0\x9f\x98\x80\"");
        // Half a pair has no valid UTF-8 form, so it goes out as an escape. The x after it is an
        // ordinary character and must not be swallowed as if it were the second half.
        QTest::newRow("lone high surrogate") << QString(QChar(0xd83d)) + u'x' << QByteArray("\"\\ud83dx\"");
        QTest::newRow("lone low surrogate") << QString(QChar(0xdc00)) << QByteArray("\"\\udc00\"");
        // A low unit before a high one forms no pair, so both count as lone and are escaped
        // separately.
        QTest::newRow("pair in the wrong order")
            << QString(QChar(0xdc00)) + QChar(0xd800) << QByteArray("\"\\udc00\\ud800\"");
        // The last unit has no successor, so the writer has to check the end of the text before it
        // looks for the second half.
        QTest::newRow("high surrogate at the end")
            << QStringLiteral("a") + QChar(0xd800) << QByteArray("\"a\\ud800\"");
    }
    // Starts from an empty buffer, so the comparison covers the enclosing quotation marks too,
    // which the function adds itself.
    void writesTextsAsJson() {
        QFETCH(QString, text);
        QFETCH(QByteArray, json);
        QByteArray out;
        appendJsonString(out, text);
        QCOMPARE(out, json);
    }

    void sendsTheLoginBodyByteForByte() {
        // Packs the awkward cases into one value: outer spaces, a quotation mark, a non-ASCII
        // letter, a backslash, a lone surrogate and a tab. Outer spaces must arrive untrimmed, as
        // they must in the mobile number below.
        const QString merchantId =
            QStringLiteral(" Me\"rch\u00e9\\") + QChar(0xd800) + QStringLiteral("\t1 ");
        const auto result = await(apiControllers::desktoplogin(
            merchantId, QStringLiteral("k\U0001F600y"), QStringLiteral("c"), QStringLiteral(" 0123 ")));
        QVERIFY2(result.ok(), qPrintable(causeOf(result)));
        QCOMPARE(api->requests.size(), 1);
        const auto& request = api->requests.first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, QByteArray("/service/api/desktop"));
        // The order of the members counts as well, since bytes are compared and not parsed
        // objects. The address and the credentials stand before the device identity, and the break
        // after the address appears in its escaped form.
        const QByteArray expected =
            "{\"MerchantID\":\" Me\\\"rch\xc3\xa9\\\\\\ud800\\t1 \","
            "\"MerchantKey\":\"k\xf0\x9f\x98\x80y\",\"ContentKey\":\"c\",\"Mobile\":\" 0123 \","
            "\"ip_address\":\"203.0.113.7\\n\"," +
            identityHead + "," + identityTail + "}";
        QCOMPARE(request.body, expected);
    }

    void sendsTheProfilesBodyWithoutAddressLookup() {
        QVERIFY(profiles().ok());
        QCOMPARE(api->requests.size(), 1);
        QCOMPARE(api->requests.first().target, QByteArray("/service/api/UserHome"));
        QCOMPARE(api->requests.first().body, "{" + identityHead + "," + identityTail + "}");
        // Listing the profiles sends no address, so it must not spend time on asking for one
        // either.
        QCOMPARE(echo->requests.size(), 0);
    }

    void sendsTheRemovalBodyWithTheLinkCodeAsItCame_data() {
        QTest::addColumn<QByteArray>("linkCode");
        QTest::newRow("text") << QByteArray("\"lc-42\"");
        QTest::newRow("number stays a number") << QByteArray("42");
        // This is one below -2^53, where a double can no longer hold every integer. It would come
        // out as -9007199254740992 if the value passed through a double on its way.
        QTest::newRow("negative number") << QByteArray("-9007199254740993");
        QTest::newRow("fraction") << QByteArray("1.5");
        QTest::newRow("null") << QByteArray("null");
        QTest::newRow("true") << QByteArray("true");
        // Written without the spaces a formatter might add, because the test compares the compact
        // form.
        QTest::newRow("list") << QByteArray("[1,\"a\"]");
    }
    // The row's bytes serve twice: parsed into the value handed to the call, and spliced unquoted
    // into the expected body. A number that turned into a text would show up as added quotation
    // marks.
    void sendsTheRemovalBodyWithTheLinkCodeAsItCame() {
        QFETCH(QByteArray, linkCode);
        QVERIFY(await(apiControllers::deleteUserProfile(jsonValue(linkCode))).ok());
        QCOMPARE(api->requests.size(), 1);
        QCOMPARE(api->requests.first().target, QByteArray("/service/api/UserHome"));
        // "remove" in seventh place, between registeredOwner and userName.
        QCOMPARE(api->requests.first().body,
                 "{" + identityHead + ",\"remove\":" + linkCode + "," + identityTail + "}");
        QCOMPARE(echo->requests.size(), 0);
    }

    // The identity comes before all network traffic. A login that cannot gather it must not even
    // ask the echo, which is why both request counts have to stay at zero.
    void failsBeforeSendingWhenTheDeviceIdentityCannotBeGathered() {
        // Makes reading this key fail with an error code, unlike a key that does not exist, which
        // the next test covers and which lets the request go.
        facts->keyErrors[FakeWindowsFacts::currentVersion] = 5;
        const auto result = login();
        QVERIFY(!result.ok());
        QVERIFY2(result.cause().contains(QStringLiteral("Windows error 5")), qPrintable(result.cause()));
        QVERIFY(!profiles().ok());
        QVERIFY(!await(apiControllers::deleteUserProfile(QJsonValue(u"x"_qs))).ok());
        QCOMPARE(api->requests.size(), 0);
        QCOMPARE(echo->requests.size(), 0);
    }

    // Some Windows installations lack the key: the request goes with an empty device ID.
    void missingMachineIdKeySendsAnEmptyDeviceId() {
        // Removes the key altogether instead of giving it an error. A call must tell the two
        // apart: absence yields an empty device ID, an error stops the call.
        facts->keys.erase(FakeWindowsFacts::sqmClient);
        // Has to exist before the first call, because the message about the missing key is
        // expected while that call gathers the identity.
        DiagnosticCapture diagnostics;
        QVERIFY(profiles().ok());
        QVERIFY(login().ok());
        QCOMPARE(api->requests.size(), 2);
        // The expected head is derived from the normal one by taking out the ID alone, so that a
        // change to the other members needs no second edit here.
        auto withEmptyId = identityHead;
        withEmptyId.replace("{6F0A2C1E-8B3D-4E55-9A7C-2D1B0E9F4A11}", "");
        QCOMPARE(api->requests.first().body, "{" + withEmptyId + "," + identityTail + "}");
        QVERIFY(api->requests.last().body.contains("\"deviceId\":\"\""));
        // One line for two calls: the second call must not report the missing key again.
        QVERIFY2(diagnostics.lines().size() == 1, qPrintable(diagnostics.lines().join(u'\n')));
    }

    // Headers and connections

    void setsOnlyItsOwnTwoHeaders() {
        QVERIFY(login().ok());
        const auto& post = api->requests.first();
        QCOMPARE(post.header("Content-Type"), QByteArray("text/plain; charset=utf-8"));
        // Compares with the bytes that arrived, so a length counted in characters instead of UTF-8
        // bytes would be noticed for bodies with non-ASCII text.
        QCOMPARE(post.header("Content-Length"), QByteArray::number(post.body.size()));
        // Names are compared in lowercase. What remains after the two known ones must be something
        // Qt adds itself, so a new header in the client fails here until it is listed on purpose.
        for (const auto& name : post.headerNames()) {
            QVERIFY2(clientHeaders.contains(name) || name == "content-type" || name == "content-length",
                     name.constData());
        }
        // A length set by hand beside the one the network layer writes would appear twice, which
        // the loop above does not notice.
        QCOMPARE(post.headerNames().count("content-length"), 1);

        // The lookup carries no body, so not even the two headers of the post are allowed here.
        const auto& get = echo->requests.first();
        QCOMPARE(get.method, QByteArray("GET"));
        QCOMPARE(get.target, QByteArray("/ip"));
        for (const auto& name : get.headerNames())
            QVERIFY2(clientHeaders.contains(name), name.constData());
    }

    // Two listings and two logins make four API connections, and the two lookups make two at the
    // echo. Reused connections would give lower counts.
    void everyCallOpensItsOwnConnection() {
        QVERIFY(profiles().ok());
        QVERIFY(profiles().ok());
        QVERIFY(login().ok());
        QVERIFY(login().ok());
        QCOMPARE(api->connections, 4);
        QCOMPARE(echo->connections, 2);
    }

    // The client asks for compressed replies; what the caller gets is the decoded body.
    void compressedReplyArrivesAsItsText() {
        const QByteArray json = "{\"code\":\"200\",\"message\":\"caf\xc3\xa9\"}";
        // Compresses only if the request offers deflate and otherwise sends the same text plain,
        // as a server has to.
        api->setHandler([json](const RecordedRequest& request) {
            if (!request.header("Accept-Encoding").value_or(QByteArray()).contains("deflate"))
                return HttpTestServer::response(200, json, QByteArray("application/json; charset=utf-8"));
            // qCompress prefixes the zlib stream with four bytes of length.
            return HttpTestServer::response(200, qCompress(json).mid(4),
                                            QByteArray("application/json; charset=utf-8"),
                                            {{"Content-Encoding", "deflate"}});
        });
        const auto result = profiles();
        QVERIFY2(result.ok(), qPrintable(causeOf(result)));
        // The text has to be decoded from UTF-8 after decompression, which the accented letter
        // makes visible.
        QCOMPARE(*result, QString::fromUtf8(json));
    }

    // Redirects

    void followsOnlySeeOtherForThePosts_data() {
        QTest::addColumn<int>("status");
        // How many redirects the server hands out before it answers with the landing page, not how
        // many the client is expected to follow.
        QTest::addColumn<int>("redirects");
        QTest::addColumn<bool>("followed");
        QTest::addColumn<bool>("fails");
        QTest::newRow("303 followed") << 303 << 1 << true << false;
        // Five is the highest number that is still followed. The next row goes one beyond and must
        // fail.
        QTest::newRow("five 303 in a row") << 303 << 5 << true << false;
        QTest::newRow("six 303 in a row fail") << 303 << 6 << true << true;
        // For the posts, 301, 302, 307 and 308 are final answers: the body that came with the
        // redirect is returned and no second request is made.
        QTest::newRow("301 answered") << 301 << 1 << false << false;
        QTest::newRow("302 answered") << 302 << 1 << false << false;
        QTest::newRow("307 answered") << 307 << 1 << false << false;
        QTest::newRow("308 answered") << 308 << 1 << false << false;
    }
    void followsOnlySeeOtherForThePosts() {
        QFETCH(int, status);
        QFETCH(int, redirects);
        QFETCH(bool, followed);
        QFETCH(bool, fails);
        // The handler needs the server's request list and URL but is stored in that same server,
        // so it takes a plain pointer and shares no ownership.
        const auto* server = api.get();
        api->setHandler([server, status, redirects](const RecordedRequest&) {
            // The current request is already in the list, so the first one sees 1. With one
            // redirect, request 1 is sent to /hop1, and request 2 exceeds the limit and gets the
            // landing page.
            const auto hop = server->requests.size();
            if (hop > redirects)
                return HttpTestServer::response(200, "{\"code\":\"200\",\"landed\":true}");
            // The cookie is there to be ignored: the landing request is checked below for not
            // sending it back.
            return HttpTestServer::redirect(status, server->url(QStringLiteral("/hop%1").arg(hop)),
                                            {{"Set-Cookie", "session=abc; Path=/"}});
        });

        const auto result = profiles();
        QCOMPARE(result.ok(), !fails);
        if (fails) {
            QVERIFY2(result.cause().contains(QStringLiteral("more than 5 redirects")),
                     qPrintable(result.cause()));
            // The first post plus five followed redirects. The sixth redirect arrives as an answer
            // but is not followed, so there is no seventh request.
            QCOMPARE(api->requests.size(), 6);
            return;
        }
        if (!followed) {
            // This text is the body that the test server gives its redirects.
            QCOMPARE(*result, QStringLiteral("redirected from here"));
            QCOMPARE(api->requests.size(), 1);
            return;
        }
        QCOMPARE(*result, QStringLiteral("{\"code\":\"200\",\"landed\":true}"));
        QCOMPARE(api->requests.size(), redirects + 1);
        const auto& landing = api->requests.last();
        // A 303 turns the post into a GET, which must drop the body and its content type along
        // with the method.
        QCOMPARE(landing.method, QByteArray("GET"));
        QCOMPARE(landing.target, QStringLiteral("/hop%1").arg(redirects).toUtf8());
        QVERIFY(landing.body.isEmpty());
        QVERIFY(!landing.header("Content-Type"));
        QVERIFY(!landing.header("Cookie"));
    }

    // Unlike the posts, the lookup is a GET from the start, so it follows all five redirect
    // statuses. The limit of five is the same.
    void echoRedirectsAreFollowed_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("redirects");
        QTest::newRow("301") << 301 << 1;
        QTest::newRow("302") << 302 << 1;
        QTest::newRow("303") << 303 << 1;
        QTest::newRow("307") << 307 << 1;
        QTest::newRow("308") << 308 << 5;
        QTest::newRow("six in a row") << 302 << 6;
    }
    void echoRedirectsAreFollowed() {
        QFETCH(int, status);
        QFETCH(int, redirects);
        const auto* server = echo.get();
        echo->setHandler([server, status, redirects](const RecordedRequest&) {
            // Counts from 1, as this request has already been recorded. With five redirects,
            // request 6 is the first to receive the address.
            const auto hop = server->requests.size();
            if (hop > redirects)
                return HttpTestServer::response(200, echoedAddress, QByteArray("text/plain"));
            // Relative locations resolve against the address asked for.
            return HttpTestServer::redirect(status, QStringLiteral("/hop%1").arg(hop));
        });
        DiagnosticCapture diagnostics;

        // The login has to succeed in all rows, also when the chain is too long. The lookup's
        // failure then travels in the address member.
        QVERIFY(login().ok());
        if (redirects > 5) {
            QVERIFY(sentAddress().startsWith(
                QStringLiteral("Public address lookup failed: more than 5 redirects")));
            // The lookup's first request plus five followed redirects. The target named by the
            // sixth is not asked for.
            QCOMPARE(echo->requests.size(), 6);
        } else {
            QCOMPARE(sentAddress(), QString::fromLatin1(echoedAddress));
            for (const auto& request : echo->requests)
                QCOMPARE(request.method, QByteArray("GET"));
        }
    }

    // Only HTTP(S) is followed: the lookup answers its failure, and the login still goes.
    void redirectToAnotherSchemeIsRefused_data() {
        QTest::addColumn<QByteArray>("location");
        QTest::newRow("file") << QByteArray("file:///etc/hostname");
        QTest::newRow("ftp") << QByteArray("ftp://127.0.0.1/ip");
        // Carries an address of its own that differs from the echo's, so it would show in the
        // login body if the URL were opened.
        QTest::newRow("data") << QByteArray("data:text/plain,203.0.113.9");
        QTest::newRow("no scheme of its own, odd one") << QByteArray("gopher://127.0.0.1:70/ip");
    }
    void redirectToAnotherSchemeIsRefused() {
        QFETCH(QByteArray, location);
        // Built once as finished bytes, so the echo and the API give the same redirect and differ
        // only in how their callers treat it.
        const auto redirect = HttpTestServer::redirect(303, QString::fromLatin1(location));
        echo->setHandler([=](const RecordedRequest&) { return redirect; });
        DiagnosticCapture diagnostics;

        QVERIFY(login().ok());
        QCOMPARE(sentAddress(),
                 QStringLiteral("Public address lookup failed: redirect to an address that is not HTTP(S)"));
        // The description sent in the login is also written to the diagnostics, word for word and
        // once.
        QCOMPARE(diagnostics.lines(), QStringList{sentAddress()});
        QCOMPARE(echo->requests.size(), 1);

        api->setHandler([=](const RecordedRequest&) { return redirect; });
        // The listing has nothing to fall back on, so the same redirect makes the call itself
        // fail. The cause begins with the name of the call.
        const auto listed = profiles();
        QVERIFY(!listed.ok());
        QCOMPARE(listed.cause(),
                 QStringLiteral("getUserProfiles: redirect to an address that is not HTTP(S)"));
        // One request from the login above and one from the listing. Neither led to another.
        QCOMPARE(api->requests.size(), 2);
    }

    // A redirect that names no place to go is the answer itself.
    void redirectWithoutLocationIsTheAnswer_data() {
        QTest::addColumn<QByteArray>("locationHeader");
        QTest::newRow("no Location") << QByteArray();
        QTest::newRow("empty Location") << QByteArray("Location: \r\n");
    }
    void redirectWithoutLocationIsTheAnswer() {
        QFETCH(QByteArray, locationHeader);
        const QByteArray json = "{\"code\":\"303\",\"message\":\"See elsewhere\"}";
        // The reply is put together by hand here, as the header line has to be either missing or
        // present without a value.
        api->setHandler([=](const RecordedRequest&) {
            return "HTTP/1.1 303 See Other\r\n" + locationHeader +
                   "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(json.size()) +
                   "\r\n\r\n" + json;
        });
        // The stated length of 11 matches the eleven characters of the address. The body of a
        // redirect without a target then serves as the lookup's answer.
        echo->setHandler([=](const RecordedRequest&) {
            return "HTTP/1.1 302 Found\r\n" + locationHeader + "Content-Length: 11\r\n\r\n203.0.113.8";
        });

        const auto listed = profiles();
        QVERIFY2(listed.ok(), qPrintable(causeOf(listed)));
        QCOMPARE(*listed, QString::fromLatin1(json));
        QVERIFY(login().ok());
        QCOMPARE(sentAddress(), QStringLiteral("203.0.113.8"));
        QCOMPARE(api->requests.size(), 2);
        QCOMPARE(echo->requests.size(), 1);
    }

    // The deadline is the whole exchange's: hops that each answer in time still add up.
    void oneDeadlineCoversTheWholeRedirectChain() {
        // Each reply below takes 250 ms, so a single one is well within the limit. The third would
        // be due after about 750 ms, and the full chain of six would need at least 1500 ms.
        AppServices::instance().requestTimeout = 600ms;
        auto redirectFiveTimes = [](HttpTestServer* server) {
            server->setDelay(250ms);
            server->setHandler([server](const RecordedRequest&) {
                const auto hop = server->requests.size();
                // The first five requests are redirected and the sixth would be answered, so the
                // chain is short enough for the redirect limit and can fail through time alone.
                if (hop > 5)
                    return HttpTestServer::response(200, "{\"code\":\"200\"}", QByteArray("text/plain"));
                return HttpTestServer::redirect(303, QStringLiteral("/hop%1").arg(hop));
            });
        };
        DiagnosticCapture diagnostics;

        redirectFiveTimes(echo.get());
        // The lookup has used up its full 600 ms by the time the post is sent, yet the post
        // succeeds. The lookup and the post therefore have separate deadlines.
        QVERIFY(login().ok());
        QCOMPARE(sentAddress(),
                 QStringLiteral("Public address lookup failed: no complete reply within 600 ms"));
        // The chain has to be cut off on the way. Six requests would mean that it ran to its end
        // in spite of the deadline.
        QVERIFY2(echo->requests.size() < 6, qPrintable(QString::number(echo->requests.size())));

        // The same chain for a post, whose first 303 turns it into a GET. Here the timeout is the
        // result of the call and not a text inside a body.
        redirectFiveTimes(api.get());
        const auto listed = profiles();
        QVERIFY(!listed.ok());
        QCOMPARE(listed.cause(), QStringLiteral("getUserProfiles: no complete reply within 600 ms"));
        QVERIFY2(api->requests.size() < 6, qPrintable(QString::number(api->requests.size())));
    }

    // Replies are held in memory only up to a limit, counted as the bytes arrive (after
    // any decompression): 16 MiB for the API, 4 KiB for the address echo.
    void repliesAreReadUpToTheirLimit_data() {
        QTest::addColumn<bool>("fromEcho");
        // Size of the body after decompression. For compressed rows the transferred size is
        // smaller and must not decide the outcome.
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("compressed");
        QTest::addColumn<bool>("read");
        constexpr qint64 mebibyte = 1024 * 1024;
        // The limit itself is still allowed. The row after it adds a single byte and must fail.
        QTest::newRow("API reply of 16 MiB") << false << 16 * mebibyte << false << true;
        QTest::newRow("API reply one byte over") << false << 16 * mebibyte + 1 << false << false;
        // About 9 MiB travel over the connection, which is below the limit, but the decoded 17 MiB
        // are above it. A check of the announced length would let this through.
        QTest::newRow("API reply of 17 MiB compressed to 9") << false << 17 * mebibyte << true << false;
        QTest::newRow("echo reply of 4 KiB") << true << qint64(4096) << false << true;
        QTest::newRow("echo reply one byte over") << true << qint64(4097) << false << false;
        QTest::newRow("echo reply of 1 MiB compressed to little") << true << mebibyte << true << false;
    }
    void repliesAreReadUpToTheirLimit() {
        QFETCH(bool, fromEcho);
        QFETCH(qint64, size);
        QFETCH(bool, compressed);
        QFETCH(bool, read);
        // Several mebibytes take their time on a slow machine. The longer limit makes sure that
        // the size and not the clock decides the row.
        AppServices::instance().requestTimeout = 30s;
        const QByteArray head = "{\"code\":\"200\",\"message\":\"";
        // Hex digits: half their size compressed, well below the ratio at which Qt takes a
        // body for a decompression bomb.
        QByteArray filler = QByteArray(size - head.size() - 2, 'x');
        // The fixed seed gives the same digits on each run, so the compressed size does not vary
        // between runs.
        QRandomGenerator digits(7);
        for (auto& c : filler)
            c = "0123456789abcdef"[digits.bounded(16)];
        // The API body has to stay a JSON object, hence the frame around the digits. The opening
        // part is 25 bytes and the closing part 2, so a 16 MiB body holds 16777216 - 27 = 16777189
        // digits. The echo's body is plain digits without a frame.
        QByteArray body = fromEcho ? QByteArray(size, '7') : head + filler + "\"}";
        // Guards the arithmetic above. A body one byte off would turn the rows at the limit into
        // tests of something else.
        QCOMPARE(body.size(), size);
        // qCompress puts four bytes of length before the zlib stream, and these have to be cut
        // off, since deflate in HTTP means the bare zlib stream.
        const auto reply =
            compressed ? HttpTestServer::response(200, qCompress(body).mid(4), QByteArray("text/plain"),
                                                  {{"Content-Encoding", "deflate"}})
                       : HttpTestServer::response(200, body, QByteArray("text/plain"));
        (fromEcho ? echo : api)->setHandler([reply](const RecordedRequest&) { return reply; });
        DiagnosticCapture diagnostics;

        if (fromEcho) {
            QVERIFY(login().ok());
            if (read) {
                QCOMPARE(sentAddress().toLatin1(), body);
            } else {
                // An oversized echo reply is dropped as a whole: the login carries the
                // description, not the first 4 KiB.
                QCOMPARE(sentAddress(),
                         QStringLiteral("Public address lookup failed: the reply is larger than 4 KiB"));
                QCOMPARE(diagnostics.lines(), QStringList{sentAddress()});
            }
            return;
        }
        const auto listed = profiles();
        QCOMPARE(listed.ok(), read);
        if (read)
            QCOMPARE(listed->size(), size);
        else
            QCOMPARE(listed.cause(), QStringLiteral("getUserProfiles: the reply is larger than 16 MiB"));
    }

    // Charsets

    void decodesTheBodyByItsCharset_data() {
        // Tells a missing header apart from one that is present, which an empty value in the next
        // column could not do.
        QTest::addColumn<bool>("hasContentType");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<QString>("text");
        const QByteArray utf8Cafe = "caf\xc3\xa9";
        const QString cafe = QStringLiteral("caf\u00e9");
        // The two UTF-8 bytes C3 A9 read one by one as ISO-8859-1 give two characters. Rows
        // expecting this text therefore show that the body was not taken as UTF-8.
        const QString cafeAsLatin1 = QStringLiteral("caf\u00c3\u00a9");
        QTest::newRow("no Content-Type: ISO-8859-1")
            << false << QByteArray() << utf8Cafe << true << cafeAsLatin1;
        // JSON is UTF-8 unless it says otherwise; Latin-1 bytes that are no UTF-8 still read.
        QTest::newRow("JSON without charset, UTF-8 body")
            << true << QByteArray("application/json") << utf8Cafe << true << cafe;
        // The lone byte E9 is not valid UTF-8, so the reading falls back to ISO-8859-1, where it
        // is the same accented letter.
        QTest::newRow("JSON without charset, Latin-1 body")
            << true << QByteArray("application/json") << QByteArray("caf\xe9") << true << cafe;
        QTest::newRow("JSON without charset, UTF-8 cut short reads as Latin-1")
            << true << QByteArray("application/json") << QByteArray("caf\xc3") << true
            << QStringLiteral("caf\u00c3");
        QTest::newRow("JSON without charset, other parameters")
            << true << QByteArray("Application/JSON ; profile=\"x\"") << utf8Cafe << true << cafe;
        QTest::newRow("+json type without charset")
            << true << QByteArray("application/problem+json") << utf8Cafe << true << cafe;
        // The mark survives decoding as the character U+FEFF. Dropping it in front of a document
        // is left to the JSON reader, which a later test covers.
        QTest::newRow("JSON without charset, byte order mark kept")
            << true << QByteArray("application/json") << QByteArray("\xef\xbb\xbf{}") << true
            << QStringLiteral("\ufeff{}");
        QTest::newRow("JSON naming Latin-1 keeps it")
            << true << QByteArray("application/json; charset=iso-8859-1") << utf8Cafe << true << cafeAsLatin1;
        // The unregistered name counts as a charset that was given, so the UTF-8 default for JSON
        // no longer applies and the general fallback does.
        QTest::newRow("JSON naming an unknown charset reads as ISO-8859-1")
            << true << QByteArray("application/json; charset=utf8") << utf8Cafe << true << cafeAsLatin1;
        // The fallback to ISO-8859-1 is for JSON without a charset. A charset that is named and
        // known is binding, so bytes above 127 make the call fail here.
        QTest::newRow("JSON naming US-ASCII stays strict")
            << true << QByteArray("application/json; charset=us-ascii") << utf8Cafe << false << QString();
        QTest::newRow("text/json is not the JSON media type")
            << true << QByteArray("text/json") << utf8Cafe << true << cafeAsLatin1;
        QTest::newRow("json as a parameter is not the JSON media type")
            << true << QByteArray("text/plain; format=\"application/json\"") << utf8Cafe << true
            << cafeAsLatin1;
        // The later parameter is ignored, not used as a second try. The next row swaps the order
        // to show that position decides and not the charset.
        QTest::newRow("first of two charsets wins")
            << true << QByteArray("text/plain; charset=utf-8; charset=iso-8859-1") << utf8Cafe << true
            << cafe;
        QTest::newRow("first of two charsets wins, Latin-1 first")
            << true << QByteArray("application/json; charset=latin1; charset=utf-8") << utf8Cafe << true
            << cafeAsLatin1;
        QTest::newRow("csUTF8") << true << QByteArray("application/json; charset=csUTF8") << utf8Cafe << true
                                << cafe;
        QTest::newRow("quoted utf-8")
            << true << QByteArray("text/plain; charset=\"utf-8\"") << utf8Cafe << true << cafe;
        QTest::newRow("UTF-8 after another parameter")
            << true << QByteArray("text/plain;format=flowed;CHARSET=Utf-8") << utf8Cafe << true << cafe;
        QTest::newRow("empty parameter")
            << true << QByteArray("text/plain;; charset=utf-8") << utf8Cafe << true << cafe;
        QTest::newRow("latin1") << true << QByteArray("text/plain; charset=latin1") << QByteArray("caf\xe9")
                                << true << cafe;
        // The colon is no token character: this name is only sent quoted.
        QTest::newRow("ISO_8859-1:1987") << true << QByteArray("text/plain; charset=\"ISO_8859-1:1987\"")
                                         << QByteArray("caf\xe9") << true << cafe;
        QTest::newRow("ASCII") << true << QByteArray("text/plain; charset=ASCII") << QByteArray("cafe")
                               << true << QStringLiteral("cafe");
        QTest::newRow("ANSI_X3.4-1968") << true << QByteArray("text/plain; charset=ansi_x3.4-1968")
                                        << QByteArray("cafe") << true << QStringLiteral("cafe");
        QTest::newRow("utf8 is not a registered name")
            << true << QByteArray("text/plain; charset=utf8") << utf8Cafe << true << cafeAsLatin1;
        // Byte 80 becomes the control character U+0080 and not the euro sign it stands for in
        // windows-1252, since unknown names are read as ISO-8859-1.
        QTest::newRow("windows-1252 read as ISO-8859-1")
            << true << QByteArray("text/plain; charset=windows-1252") << QByteArray("\x80") << true
            << QString(QChar(0x80));
        QTest::newRow("byte above 127 under US-ASCII") << true << QByteArray("text/plain; charset=us-ascii")
                                                       << QByteArray("caf\xe9") << false << QString();
        QTest::newRow("UTF-8 cut short")
            << true << QByteArray("text/plain; charset=utf-8") << QByteArray("caf\xc3") << false << QString();
        // C0 AF spells the solidus in two bytes where one is enough. UTF-8 forbids such longer
        // forms, so a strict decoder has to refuse them.
        QTest::newRow("overlong UTF-8") << true << QByteArray("text/plain; charset=utf-8")
                                        << QByteArray("\xc0\xaf") << false << QString();
        // ED A0 80 would be U+D800, half of a surrogate pair, which UTF-8 does not allow on its
        // own.
        QTest::newRow("UTF-8 encoded surrogate") << true << QByteArray("text/plain; charset=utf-8")
                                                 << QByteArray("\xed\xa0\x80") << false << QString();
        // The same bytes pass for JSON without a charset. Here UTF-8 was stated, so nothing else
        // is tried.
        QTest::newRow("Latin-1 bytes under UTF-8")
            << true << QByteArray("text/plain; charset=utf-8") << QByteArray("caf\xe9") << false << QString();
        // Without a solidus and subtype the header is malformed. That fails the call, while a
        // header that is absent does not.
        QTest::newRow("not a media type") << true << QByteArray("text") << utf8Cafe << false << QString();
        QTest::newRow("parameter without value")
            << true << QByteArray("text/plain; charset") << utf8Cafe << false << QString();
        QTest::newRow("unterminated quoted value")
            << true << QByteArray("text/plain; charset=\"utf-8") << utf8Cafe << false << QString();
    }
    void decodesTheBodyByItsCharset() {
        QFETCH(bool, hasContentType);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(bool, decodes);
        QFETCH(QString, text);
        // Copies the row's values into the handler, and sends no Content-Type at all when the row
        // asks for none.
        api->setHandler([=](const RecordedRequest&) {
            return HttpTestServer::response(200, body,
                                            hasContentType ? std::optional(contentType) : std::nullopt);
        });
        const auto result = profiles();
        // A row may expect failure, so the outcome is compared with the expectation. The text is
        // checked only where there is one.
        QVERIFY2(result.ok() == decodes, qPrintable(causeOf(result)));
        if (decodes)
            QCOMPARE(*result, text);
    }

    // Statuses and reply bodies

    // Whatever the status, a reply that arrived whole is the answer; Qt reports 400 and 418
    // as protocol errors, 407 as a proxy's, the others as content or server errors.
    void everyStatusIsAReply_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("header");
        // These statuses share one expectation, so the rows are generated and named after the
        // number. 407 has a row of its own below, because it comes with a header.
        for (const int status : {400, 401, 402, 403, 404, 405, 406, 408, 409, 410, 413,
                                 418, 422, 429, 451, 500, 501, 502, 503, 504, 599})
            QTest::addRow("%d", status) << status << QByteArray();
        // The challenge must not lead to a second attempt. The request counts at the end of the
        // test would show one.
        QTest::newRow("401 asking for credentials") << 401 << QByteArray("WWW-Authenticate");
        QTest::newRow("407 from the server itself") << 407 << QByteArray("Proxy-Authenticate");
    }
    void everyStatusIsAReply() {
        QFETCH(int, status);
        QFETCH(QByteArray, header);
        // The body repeats the status as its code, so the row proves that the reader got this
        // reply's own body. The accented letter checks that error bodies are decoded by their
        // charset too.
        const auto json = QByteArray("{\"code\":\"") + QByteArray::number(status) +
                          "\",\"message\":\"Refus\xc3\xa9 par le serveur\"}";
        HeaderList headers;
        if (!header.isEmpty())
            headers.append({header, "Basic realm=\"api\""});
        api->setHandler([=](const RecordedRequest&) {
            return HttpTestServer::response(status, json, QByteArray("application/json; charset=utf-8"),
                                            headers);
        });
        echo->setHandler([=](const RecordedRequest&) {
            return HttpTestServer::response(status, "198.51.100.4", QByteArray("text/plain"), headers);
        });
        DiagnosticCapture diagnostics;

        const auto listed = profiles();
        QVERIFY2(listed.ok(), qPrintable(causeOf(listed)));
        QCOMPARE(*listed, QString::fromUtf8(json));
        // Transport and meaning are separate: the call succeeded because a reply arrived, while
        // the code inside it still reports a refusal.
        const auto read = readCodeAndMessage(*listed);
        QVERIFY(read.ok());
        QCOMPARE(read->code, QString::number(status));
        QVERIFY(!read->succeeded());
        QCOMPARE(read->message, QStringLiteral("Refus\u00e9 par le serveur"));
        const auto removal = await(apiControllers::deleteUserProfile(QJsonValue(u"lc-1"_qs)));
        QVERIFY2(removal.ok(), qPrintable(causeOf(removal)));
        QCOMPARE(*removal, QString::fromUtf8(json));
        // The address lookup takes the body of any status too.
        const auto signedIn = login();
        QVERIFY2(signedIn.ok(), qPrintable(causeOf(signedIn)));
        QCOMPARE(sentAddress(), QStringLiteral("198.51.100.4"));
        // The listing, the removal and the login's post make three, so no status caused a repeat.
        QCOMPARE(api->requests.size(), 3);
        QCOMPARE(echo->requests.size(), 1);
        QVERIFY(diagnostics.lines().isEmpty());
    }

    void bodyThatIsNotAJsonObjectFailsDecoding_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("HTML page") << QByteArray("<!doctype html><html><body>Welcome</body></html>");
        // The object inside does not help, since the outermost value has to be the object.
        QTest::newRow("list") << QByteArray("[{\"code\":\"200\"}]");
        QTest::newRow("text") << QByteArray("\"200\"");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("cut short") << QByteArray("{\"code\":\"200\"");
    }
    // The call itself succeeds, because it returns text and does not look at the format. Only
    // decoding that text fails, and that is the step where callers meet the error.
    void bodyThatIsNotAJsonObjectFailsDecoding() {
        QFETCH(QByteArray, body);
        api->setHandler([body](const RecordedRequest&) {
            return HttpTestServer::response(200, body, QByteArray("text/html; charset=utf-8"));
        });
        const auto result = profiles();
        QVERIFY(result.ok());
        QVERIFY(!ServerReply::decode(*result).ok());
    }

    void textForms_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("text");
        QTest::newRow("text") << QByteArray("\"200 OK\"") << "200 OK";
        QTest::newRow("integer") << QByteArray("200") << "200";
        QTest::newRow("negative integer") << QByteArray("-12") << "-12";
        // This is 2^53 + 1, which a double would round to 9007199254740992. The digits stay right
        // only if the number is kept as an integer.
        QTest::newRow("large integer") << QByteArray("9007199254740993") << "9007199254740993";
        QTest::newRow("fraction") << QByteArray("1.5") << "1.5";
        QTest::newRow("true") << QByteArray("true") << "true";
        QTest::newRow("false") << QByteArray("false") << "false";
        QTest::newRow("null") << QByteArray("null") << "null";
        // Lists and objects come back in compact form, so the space after the comma is gone.
        QTest::newRow("list") << QByteArray("[1, \"a\"]") << "[1,\"a\"]";
        QTest::newRow("object") << QByteArray("{\"a\": null}") << "{\"a\":null}";
    }
    void textForms() {
        QFETCH(QByteArray, json);
        QFETCH(QString, text);
        QCOMPARE(jsonTextForm(jsonValue(json)), text);
        // Checks the same values a second time through a decoded reply, because the reply has a
        // text form of its own that must agree with the one for a plain value.
        const auto reply = ServerReply::decode(QString::fromUtf8("{\"v\":" + json + "}"));
        QCOMPARE(reply->textForm(u"v"), text);
        // A member that is missing reads like one that is null, so callers cannot tell the two
        // apart by this text.
        QCOMPARE(reply->textForm(u"absent"), QStringLiteral("null"));
    }

    // Each caller reads only its members, and fails on the types it excludes. What was read
    // is told as one line: the login's "pageId|link|message", the code-and-message readers'
    // "code|message", the profiles' login names.
    void readersDemandWhatEachCallerNeeds_data() {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QByteArray>("body");
        // Whether the reader accepts the body at all. The next column says whether the accepted
        // reply reports success, so a well-formed refusal has true here and false there.
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("read");
        // Shortens the table by converting the literals to the column types. The streamed order
        // has to match the order of the columns above.
        auto row = [](const char* name, const char* reader, const QByteArray& body, bool ok, bool success,
                      const QString& read) {
            QTest::newRow(name) << QString::fromLatin1(reader) << body << ok << success << read;
        };

        // The dash in the last place is written by the test for a login reply without a message. A
        // member missing from the reply reads as null.
        row("login: text code 200", "login", "{\"code\":\"200\",\"pageId\":0,\"link\":\"x\"}", true, true,
            "0|x|-");
        row("login: 200 OK", "login", "{\"code\":\"200 OK\"}", true, true, "null|null|-");
        // Success means that the code contains 200 somewhere, so 1200 passes as well as 200 OK.
        // The 201 in the next row does not contain it.
        row("login: 1200", "login", "{\"code\":\"1200\"}", true, true, "null|null|-");
        row("login: 201", "login", "{\"code\":\"201\"}", true, false, "null|null|-");
        row("login: numeric code fails", "login", "{\"code\":200}", false, false, "");
        row("login: no code fails", "login", "{\"message\":\"x\"}", false, false, "");
        row("login: pageId and link of any type", "login",
            "{\"code\":\"200\",\"pageId\":{\"a\":1},\"link\":7}", true, true, "{\"a\":1}|7|-");
        row("login: pageId 10, link text", "login",
            "{\"code\":\"200\",\"pageId\":10,\"link\":\"http://h/p?q\"}", true, true, "10|http://h/p?q|-");
        // The number exceeds what 64 bits hold, so it must be taken from the reply's own
        // characters. As a double it would lose its last digits.
        row("login: pageId beyond 64 bits keeps its digits", "login",
            "{\"code\":\"200\",\"pageId\":12345678901234567890}", true, true, "12345678901234567890|null|-");
        row("login: refusal says why", "login",
            "{\"code\":\"401\",\"message\":\"This merchant account is suspended.\"}", true, false,
            "null|null|This merchant account is suspended.");
        row("login: a message that is no text is not read", "login", "{\"code\":\"401\",\"message\":[\"x\"]}",
            true, false, "null|null|-");
        // An empty message is present and ends the line with nothing, while the row before, whose
        // message is not a text, ends with the dash.
        row("login: an empty message is a message", "login", "{\"code\":\"400\",\"message\":\"\"}", true,
            false, "null|null|");
        row("login: a numeric code fails whatever the message", "login", "{\"code\":401,\"message\":\"No\"}",
            false, false, "");
        row("dashboard add-user: no message needed", "login", "{\"code\":\"200\"}", true, true,
            "null|null|-");

        // This reader demands both texts even when the code reports success, unlike the login, for
        // which a code alone is enough.
        row("profiles add-user: code 200 without message fails", "codeAndMessage", "{\"code\":\"200\"}",
            false, false, "");
        // The wrong type fails the reading although the code already says that the request was
        // refused.
        row("profiles add-user: message read before the code is tested", "codeAndMessage",
            "{\"code\":\"401\",\"message\":5}", false, false, "");
        row("profiles add-user: refused", "codeAndMessage", "{\"code\":\"401\",\"message\":\"No\"}", true,
            false, "401|No");
        row("removal: both texts", "codeAndMessage", "{\"code\":\"200\",\"message\":\"Removed\"}", true, true,
            "200|Removed");
        row("removal: numeric code fails", "codeAndMessage", "{\"code\":200,\"message\":\"Removed\"}", false,
            false, "");
        row("removal: message a list fails", "codeAndMessage", "{\"code\":\"200\",\"message\":[]}", false,
            false, "");

        // A complete entry with short values. Rows build their lists from it and replace only what
        // they need to differ.
        const QByteArray entry =
            "{\"LoginName\":\"a\",\"windows\":\"w\",\"datetime\":\"d\",\"linkCode\":\"l\"}";
        // The profiles reader takes the code in its text form, so the number 200 passes here,
        // while the login and code-and-message readers reject it.
        row("profiles: numeric code 200 passes", "profiles", "{\"code\":200,\"message\":[]}", true, true, "");
        // The code succeeds because its digits contain 200. Turned into a double, it could be
        // written as 2e+19, which does not contain them.
        row("profiles: code of digits beyond 64 bits", "profiles",
            "{\"code\":20000000000000000000,\"message\":[" + entry + "]}", true, true, "a");
        // The message is a text where a list is needed on success. It does no harm here, because
        // the reader stops at the code.
        row("profiles: unsuccessful, message not read", "profiles",
            "{\"code\":\"500\",\"message\":\"Server error\"}", true, false, "");
        row("profiles: unsuccessful, entries not shown", "profiles",
            "{\"code\":\"404\",\"message\":[" + entry + "]}", true, false, "");
        // The replacement includes the quotation marks, so it changes the login name and nothing
        // else in the entry.
        row("profiles: two entries in order", "profiles",
            "{\"code\":\"200\",\"message\":[" + entry + "," + QByteArray(entry).replace("\"a\"", "\"b\"") +
                "]}",
            true, true, "a,b");
        row("profiles: message not a list fails", "profiles", "{\"code\":\"200\",\"message\":\"none\"}",
            false, false, "");
        row("profiles: numeric LoginName fails", "profiles",
            "{\"code\":\"200\",\"message\":[{\"LoginName\":1,\"windows\":\"w\",\"datetime\":\"d\"}]}", false,
            false, "");
        row("profiles: missing datetime fails", "profiles",
            "{\"code\":\"200\",\"message\":[{\"LoginName\":\"a\",\"windows\":\"w\"}]}", false, false, "");
        row("profiles: entry not an object fails", "profiles", "{\"code\":\"200\",\"message\":[\"a\"]}",
            false, false, "");
        // The numeric link code does not fail the reading, since the entry keeps it for a later
        // removal. The login name in a row above has no such freedom and must be a text.
        row("profiles: numeric linkCode kept for removal", "profiles",
            "{\"code\":\"200\",\"message\":[{\"LoginName\":\"a\",\"windows\":\"w\",\"datetime\":\"d\","
            "\"linkCode\":42}]}",
            true, true, "a");
        row("any reader: not JSON fails", "profiles", "<html>", false, false, "");
        row("any reader: not an object fails", "codeAndMessage", "[\"200\"]", false, false, "");
    }
    // Picks the reader by its name, and a name that matches neither of the first two means the
    // profiles reader. A failed reading ends the test early, as there is then no value to compare.
    void readersDemandWhatEachCallerNeeds() {
        QFETCH(QString, reader);
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(bool, success);
        QFETCH(QString, read);
        const auto text = QString::fromUtf8(body);

        if (reader == u"login") {
            const auto login = readLoginReply(text);
            QCOMPARE(login.ok(), ok);
            if (!ok)
                return;
            QCOMPARE(login->succeeded(), success);
            QCOMPARE(login->pageId + u'|' + login->link + u'|' + login->message.value_or(QStringLiteral("-")),
                     read);
        } else if (reader == u"codeAndMessage") {
            const auto codeAndMessage = readCodeAndMessage(text);
            QCOMPARE(codeAndMessage.ok(), ok);
            if (!ok)
                return;
            QCOMPARE(codeAndMessage->succeeded(), success);
            QCOMPARE(codeAndMessage->code + u'|' + codeAndMessage->message, read);
        } else {
            const auto profiles = readProfilesReply(text);
            QCOMPARE(profiles.ok(), ok);
            if (!ok)
                return;
            QCOMPARE(profiles->succeeded, success);
            QStringList names;
            for (const auto& entry : profiles->profiles)
                names.append(entry.LoginName);
            QCOMPARE(names.join(u','), read);
        }
    }

    // A U+FEFF inside a text is a character like any other, wherever it stands.
    void byteOrderMarksInsideTextsAreKept_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        const QString mark(QChar(0xfeff));
        // The mark is an ordinary first character of the value. A parser that skips it at the
        // start of a text would return lc-1 without it.
        QTest::newRow("opening a value")
            << QByteArray("{\"k\":\"\xef\xbb\xbflc-1\"}") << "k" << mark + "lc-1";
        QTest::newRow("opening a key") << QByteArray("{\"\xef\xbb\xbfk\":\"v\"}") << mark + "k"
                                       << "v";
        QTest::newRow("a value of the mark alone") << QByteArray("{\"k\":\"\xef\xbb\xbf\"}") << "k" << mark;
        QTest::newRow("within a value") << QByteArray("{\"k\":\"a\xef\xbb\xbf\"}") << "k"
                                        << "a" + mark;
        // The two backslashes form one complete escape, so the mark after them stands alone. A
        // scan that takes the second backslash for the start of another escape would go wrong
        // here.
        QTest::newRow("after an escaped backslash") << QByteArray("{\"k\":\"\\\\\xef\xbb\xbf\"}") << "k"
                                                    << "\\" + mark;
        // The one place where the mark is dropped: in front of the whole document.
        QTest::newRow("before the document") << QByteArray("\xef\xbb\xbf{\"k\":\"v\"}") << "k"
                                             << "v";
    }
    void byteOrderMarksInsideTextsAreKept() {
        QFETCH(QByteArray, body);
        QFETCH(QString, key);
        QFETCH(QString, value);
        const auto reply = ServerReply::decode(QString::fromUtf8(body));
        QVERIFY2(reply.ok(), qPrintable(reply.ok() ? QString() : reply.cause()));
        QCOMPARE(reply->textForm(key), value);
    }

    // Keeping marks inside texts must not make the decoder lenient elsewhere. Between members, and
    // directly after a single backslash, a mark is a syntax error and the decoding has to fail.
    void byteOrderMarkOutsideTextsIsNoJson_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("between members") << QByteArray("{\"k\":\"v\",\xef\xbb\xbf\"l\":1}");
        QTest::newRow("escaped by a backslash") << QByteArray("{\"k\":\"\\\xef\xbb\xbf\"}");
    }
    void byteOrderMarkOutsideTextsIsNoJson() {
        QFETCH(QByteArray, body);
        QVERIFY(!ServerReply::decode(QString::fromUtf8(body)).ok());
    }

    void profileEntriesKeepTheirLinkCode() {
        const auto reply = readProfilesReply(QString::fromUtf8(
            "{\"code\":\"200\",\"message\":[{\"LoginName\":\"Shop\",\"windows\":\"Windows 11 Pro\","
            "\"datetime\":\"2024-05-01 10:00\",\"linkCode\":\"lc-1\"},{\"LoginName\":\"B\",\"windows\":\"w\","
            "\"datetime\":\"d\",\"linkCode\":42}]}"));
        QVERIFY(reply.ok() && reply->succeeded);
        const auto& entries = reply->profiles;
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries.at(0).LoginName, QStringLiteral("Shop"));
        QCOMPARE(entries.at(0).windows, QStringLiteral("Windows 11 Pro"));
        QCOMPARE(entries.at(0).datetime, QStringLiteral("2024-05-01 10:00"));
        QCOMPARE(*entries.at(0).linkCodeText(), QStringLiteral("lc-1"));
        // Opening demands a text; a removal sends the number back as it came.
        QVERIFY(!entries.at(1).linkCodeText().ok());
        // The entry holds the number in two ways: as a parsed value and as the characters the
        // reply used. The second is what lets a removal repeat it exactly.
        QCOMPARE(entries.at(1).linkCode.value(), QJsonValue(42));
        QCOMPARE(entries.at(1).linkCode.numberToken(), QByteArray("42"));
    }

    // A number goes back in a removal as the reply wrote it, wherever in the reply it stands
    // and however the reply is laid out. The fixture's second entry carries the number.
    void removalSendsANumericLinkCodeAsItCame_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("sent");
        // Carries a text as its link code, so a token found for the second entry must not end up
        // at the first.
        const QByteArray first =
            "{\"LoginName\":\"a\",\"windows\":\"w\",\"datetime\":\"d\",\"linkCode\":\"lc-a\"}";
        // Places the entry under test second in a successful reply, where the test looks for it.
        const auto list = [&](const QByteArray& second) {
            return "{\"code\":\"200\",\"message\":[" + first + "," + second + "]}";
        };
        // The link code is inserted as raw JSON, so the caller has to add quotation marks if a
        // text is wanted.
        const auto entry = [](const QByteArray& linkCode) {
            return "{\"LoginName\":\"b\",\"windows\":\"w\",\"datetime\":\"d\",\"linkCode\":" + linkCode + "}";
        };
        // These are forms that do not survive parsing and writing again: 1.50 would become 1.5,
        // 1E2 would become 100, and the long ones exceed 64 bits or the exact range of a double.
        for (const QByteArray number : {"12345678901234567890", "-12345678901234567890", "9007199254740993",
                                        "1.50", "1E2", "-0", "2.50E+3"})
            QTest::newRow(number.constData()) << list(entry(number)) << number;
        QTest::newRow("spaces and line breaks around it")
            << QByteArray("\xef\xbb\xbf {\r\n \"code\" : \"200\" ,\n\t\"message\" : [ " + first +
                          " , { \"LoginName\" : \"b\" , \"windows\" : \"w\" , \"datetime\" : \"d\" , "
                          "\"linkCode\" : 12345678901234567890 } ] }\n")
            << QByteArray("12345678901234567890");
        QTest::newRow("key written with an escape")
            << list("{\"LoginName\":\"b\",\"windows\":\"w\",\"datetime\":\"d\",\"link\\u0043ode\":"
                    "12345678901234567890}")
            << QByteArray("12345678901234567890");
        // When a key occurs twice, the later one counts, and the kept characters must come from
        // the same occurrence as the parsed value.
        QTest::newRow("the last of two link codes")
            << list("{\"linkCode\":1,\"LoginName\":\"b\",\"windows\":\"w\",\"datetime\":\"d\",\"linkCode\":"
                    "12345678901234567890}")
            << QByteArray("12345678901234567890");
        // The first list is replaced as a whole by the second one of the same name, so the 8 in
        // its second entry must not be picked up.
        QTest::newRow("the last of two lists")
            << QByteArray("{\"message\":[{\"linkCode\":7},{\"linkCode\":8}],\"code\":\"200\",\"message\":[" +
                          first + "," + entry("12345678901234567890") + "]}")
            << QByteArray("12345678901234567890");
        // Three traps before the real member: a text that looks like a key with a number, closing
        // brackets inside a text, and link codes one level deeper. Only a walk that follows texts
        // and nesting gets past them.
        QTest::newRow("look-alikes in texts and nested values")
            << list("{\"LoginName\":\"\\\"linkCode\\\":1,\",\"windows\":\"w]}\",\"datetime\":\"d\",\"x\":{"
                    "\"linkCode\":2,\"y\":[3,{\"linkCode\":4}]},\"linkCode\":12345678901234567890}")
            << QByteArray("12345678901234567890");
        // The digits alone do not make it a number. The quotation marks have to be sent back as
        // well.
        QTest::newRow("a text stays a text")
            << list(entry("\"12345678901234567890\"")) << QByteArray("\"12345678901234567890\"");
    }
    void removalSendsANumericLinkCodeAsItCame() {
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, sent);
        const auto read = readProfilesReply(QString::fromUtf8(reply));
        QVERIFY2(read.ok(), qPrintable(read.ok() ? QString() : read.cause()));
        QCOMPARE(read->profiles.size(), 2);
        // Hands over the entry's own link code, not a freshly parsed one, so the characters kept
        // while reading take the same way as in a real removal.
        QVERIFY(await(apiControllers::deleteUserProfile(read->profiles.at(1).linkCode)).ok());
        QCOMPARE(api->requests.first().body,
                 "{" + identityHead + ",\"remove\":" + sent + "," + identityTail + "}");
        // The first entry's text is untouched by the walk.
        QCOMPARE(*read->profiles.at(0).linkCodeText(), QStringLiteral("lc-a"));
    }

    // Time limits

    void replyThatNeverCompletesFailsAtTheDeadline_data() {
        QTest::addColumn<bool>("trickles");
        QTest::newRow("never answers") << false;
        QTest::newRow("trickles bytes") << true;
    }
    void replyThatNeverCompletesFailsAtTheDeadline() {
        QFETCH(bool, trickles);
        // Short, since both rows have to wait for it to pass.
        AppServices::instance().requestTimeout = 300ms;
        if (trickles) {
            // Bytes keep arriving all the time, so a limit that starts again with each piece of
            // data would not end this exchange. The deadline has to count from the start.
            api->setTrickle(40ms);
            api->setHandler([](const RecordedRequest&) {
                return HttpTestServer::response(200, QByteArray(500, ' ') + "{}",
                                                QByteArray("application/json"));
            });
        } else {
            // Empty bytes make the server send nothing, while it has still received the request.
            api->setHandler([](const RecordedRequest&) { return QByteArray(); });
        }
        // Started before the call, so the measured time covers all of the wait. The check below
        // asks for 280 ms and not 300, which leaves room for a timer that fires a little early.
        QElapsedTimer clock;
        clock.start();
        const auto result = profiles();
        QVERIFY(!result.ok());
        QVERIFY2(result.cause().contains(QStringLiteral("300 ms")), qPrintable(result.cause()));
        // Not before the deadline; how long after is the machine's business, and the cause
        // above says it was the deadline that ended it.
        QVERIFY2(clock.elapsed() >= 280, qPrintable(QString::number(clock.elapsed())));
    }

    // The address lookup

    void loginSendsWhatTheEchoAnswered_data() {
        // An empty text keeps the fixture's echo, and a URL replaces it.
        QTest::addColumn<QString>("echoUrl");
        QTest::addColumn<QByteArray>("echoReply");
        QTest::addColumn<QString>("address");
        QTest::newRow("body with its line break")
            << "" << HttpTestServer::response(200, echoedAddress, "text/plain")
            << QString::fromLatin1(echoedAddress);
        // The lookup does not look at the status, so the body of an error page is sent as if it
        // were the address.
        QTest::newRow("error status: its body")
            << "" << HttpTestServer::response(503, "busy", QByteArray("text/plain")) << "busy";
        // Nothing listens at this URL, so the handler is not reached and the reply column stays
        // empty.
        QTest::newRow("echo unreachable") << unreachableUrl(QStringLiteral("/ip")) << QByteArray()
                                          << "Public address lookup failed: Connection refused";
        // Byte FF is outside US-ASCII, and the named charset is binding for the lookup as well.
        // The body is dropped and its description sent.
        QTest::newRow("body not in its charset")
            << "" << HttpTestServer::response(200, "\xff", QByteArray("text/plain; charset=us-ascii"))
            << "Public address lookup failed: the reply body is not US-ASCII";
    }
    void loginSendsWhatTheEchoAnswered() {
        QFETCH(QString, echoUrl);
        QFETCH(QByteArray, echoReply);
        QFETCH(QString, address);
        if (!echoUrl.isEmpty())
            useEcho(echoUrl);
        echo->setHandler([echoReply](const RecordedRequest&) { return echoReply; });
        DiagnosticCapture diagnostics;

        const auto result = login();
        QVERIFY2(result.ok(), qPrintable(causeOf(result)));
        QCOMPARE(api->requests.size(), 1);
        QCOMPARE(sentAddress(), address);
        // The start of the expected text tells a failed lookup from a successful one. A failure
        // has to leave exactly its own description in the diagnostics, and a success nothing.
        if (address.startsWith(QStringLiteral("Public address lookup failed")))
            QCOMPARE(diagnostics.lines(), QStringList{address});
        else
            QVERIFY(diagnostics.lines().isEmpty());
    }

    // The address is part of the login body, so the post has to wait for the lookup to end. A
    // silent echo costs the login the full time limit but does not make it fail.
    void echoThatNeverAnswersDelaysTheLoginUntilItsDeadline() {
        AppServices::instance().requestTimeout = 300ms;
        echo->setHandler([](const RecordedRequest&) { return QByteArray(); });
        DiagnosticCapture diagnostics;
        QVERIFY(login().ok());
        QCOMPARE(sentAddress(),
                 QStringLiteral("Public address lookup failed: no complete reply within 300 ms"));
    }

    // TLS

    void verifiesTheServerCertificate_data() {
        QTest::addColumn<Tls>("tls");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("issued by a trusted authority") << Tls::TrustedCertificate << true;
        QTest::newRow("self-signed") << Tls::SelfSignedCertificate << false;
    }
    void verifiesTheServerCertificate() {
        QFETCH(Tls, tls);
        QFETCH(bool, accepted);
        // Both servers use the row's certificate, so the API call and the address lookup are
        // tested under the same condition.
        HttpTestServer secureApi(tls);
        HttpTestServer secureEcho(tls);
        secureEcho.setHandler([](const RecordedRequest&) {
            return HttpTestServer::response(200, echoedAddress, QByteArray("text/plain"));
        });
        useApi(secureApi);
        useEcho(secureEcho.url(QStringLiteral("/ip")));
        DiagnosticCapture diagnostics;

        const auto result = profiles();
        // With the self-signed certificate the call has to fail, so success is compared with the
        // row's expectation and not demanded outright.
        QVERIFY2(result.ok() == accepted, qPrintable(causeOf(result)));
        // A refused handshake ends the connection before the request is sent, so the body with the
        // device identity does not leave the client.
        QCOMPARE(secureApi.requests.size(), accepted ? 1 : 0);

        // The lookup never fails the login; an untrusted echo gives its description instead.
        useApi(*api);
        // The API is plain HTTP again at this point, so the certificate affects the lookup alone
        // and the login can be expected to succeed in both rows.
        QVERIFY(login().ok());
        if (accepted)
            QCOMPARE(sentAddress(), QString::fromLatin1(echoedAddress));
        else
            QVERIFY2(sentAddress().startsWith(
                         QStringLiteral("Public address lookup failed: SSL handshake failed")),
                     qPrintable(sentAddress()));
    }

    void refusesARedirectFromHttpsToPlainHttp() {
        HttpTestServer secureApi(Tls::TrustedCertificate);
        // A target on the ordinary API server, which would answer with success. If the client
        // followed the redirect, the call would succeed and the request would be recorded there.
        const auto plainTarget = api->url(QStringLiteral("/landing"));
        secureApi.setHandler(
            [plainTarget](const RecordedRequest&) { return HttpTestServer::redirect(303, plainTarget); });
        useApi(secureApi);
        const auto result = profiles();
        QVERIFY(!result.ok());
        QCOMPARE(result.cause(),
                 QStringLiteral("getUserProfiles: redirect from HTTPS to plain HTTP refused"));
        // The secure request was made, and answered; the plain one never was.
        QCOMPARE(secureApi.requests.size(), 1);
        // Checking the cause alone would not show whether the plain request had been sent before
        // the refusal.
        QCOMPARE(api->requests.size(), 0);
    }
};

// Supplies main() with an application object that has an event loop but no GUI, which the network
// calls need. The generated moc code is included after it because the Q_OBJECT class is defined in
// a source file and not in a header.
QTEST_GUILESS_MAIN(TestApiClient)
#include "tst_apiclient.moc"
