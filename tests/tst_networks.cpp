// The backend calls behind a proxy of the system's that asks for a password (a real squid
// on loopback), behind a network that stands in for the backend's certificate, and against
// replies that never end, at loopback speed.
#include "FakeWindowsFacts.h"
#include "FloodServer.h"
#include "HttpTestServer.h"
#include "SquidProxy.h"
#include "TestSupport.h"
#include "core/AppServices.h"
#include "core/Controllers/APIControllers.h"
#include "core/UpdateFeed.h"
#include "core/platform/DeviceIdentity.h"
#include "core/platform/HttpExchange.h"
#include "core/platform/NetworkCredentials.h"
#include "core/platform/ProxySettings.h"
#include "core/platform/PublicAddress.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSslKey>
#include <QSslServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// Spins the event loop until the task is done, so the servers in this process, which live on the
// same thread, can answer meanwhile. It takes an rvalue: a task held in a variable has to be moved
// in.
template <typename T> T await(QCoro::Task<T>&& task) {
    return QCoro::waitFor(std::move(task));
}

// Also a search key: the tests look for this name between two spaces in squid's access log.
const QString proxyUser = QStringLiteral("shop");
const QString proxyPassword = QStringLiteral("till-4711 open");
// Names that only the proxy resolves: a request that reaches them went through it.
const QStringList proxyOnlyHosts = {QStringLiteral("backend.test"), QStringLiteral("flood.test"),
                                    QStringLiteral("updates.test")};

// Stands in for the merchant at the credentials question: answers from a list, in turn,
// and keeps the questions.
struct Merchant {
    // Taken from the front, one for each question; nullopt stands for a cancelled dialog.
    QList<std::optional<CredentialsAnswer>> answers;
    QList<CredentialsQuestion> questions;

    // The prompt captures this object's address, so the prompt has to be taken away before the
    // object dies. Assigning a new value to the object, as init() does, keeps the address and is
    // fine.
    void sitDown() {
        NetworkCredentials::instance().setPrompt(
            [this](CredentialsQuestion question) -> QCoro::Task<std::optional<CredentialsAnswer>> {
                // Kept before the wait, so a question counts even if the call that raised it is
                // never answered.
                questions.append(question);
                // Answered from the event loop, as a dialog would be.
                QTimer later;
                // The timer belongs to the coroutine's own frame and so lives on while the
                // coroutine is suspended.
                later.setSingleShot(true);
                later.start(10ms);
                co_await later;
                // A question beyond the list is answered as cancelled. A test that expects fewer
                // questions then fails with a clear cause instead of hanging.
                if (answers.isEmpty())
                    co_return std::nullopt;
                co_return answers.takeFirst();
            });
    }
};

// The cause of a failure, for the test's message.
template <typename T> QByteArray causeOf(const Result<T>& result) {
    return result.ok() ? QByteArray() : result.cause().toUtf8();
}

// The user name is fixed; only the password varies. Nothing is to be remembered unless the test
// asks for it.
CredentialsAnswer login(const QString& password, bool remember = false) {
    return {{proxyUser, password}, remember};
}

// The system's proxy setting on Linux, for this process, while it lives.
class SystemProxy {
public:
    explicit SystemProxy(const QString& url) {
        qputenv("http_proxy", url.toUtf8());
        qputenv("https_proxy", url.toUtf8());
        // An exemption inherited from the environment, or set by an earlier test, would let
        // requests go around the proxy.
        qunsetenv("no_proxy");
    }
    // Removes the variables and does not bring back earlier values, so after the first use the
    // process has no proxy set.
    ~SystemProxy() {
        qunsetenv("http_proxy");
        qunsetenv("https_proxy");
    }
};

// An HTTPS backend at a name only the proxy knows, with a certificate made for the run for
// that name; it answers every request with the same JSON.
class TunnelledBackend {
public:
    // Makes key and certificate, loads them, then listens. If a file can't be opened it returns
    // early: the certificate stays null and nothing listens, which is why the tests check the
    // certificate before they go on.
    explicit TunnelledBackend(const QString& hostName, QByteArray body = R"({"code":"200"})")
        : m_body(std::move(body)) {
        QProcess openssl;
        // Self-signed, so the certificate is its own authority and a test can trust it directly.
        // The host name goes into subjectAltName, where TLS clients look for it, and -nodes leaves
        // the key without a passphrase, so it loads without asking.
        openssl.start(QStringLiteral("openssl"),
                      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                       "-days", "2", "-subj", "/CN=" + hostName, "-addext", "subjectAltName=DNS:" + hostName,
                       "-keyout", m_dir.filePath("key.pem"), "-out", m_dir.filePath("certificate.pem")});
        // The exit code is not looked at: whether openssl did its work shows in the two files
        // opened next.
        openssl.waitForFinished();
        QFile certificateFile(m_dir.filePath("certificate.pem"));
        QFile keyFile(m_dir.filePath("key.pem"));
        if (!certificateFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
            return;
        certificate = QSslCertificate(&certificateFile);
        auto tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(certificate);
        // The key's algorithm has to be named when it is read, and it has to agree with the "ec"
        // that openssl was given above.
        tls.setPrivateKey(QSslKey(&keyFile, QSsl::Ec));
        m_server.setSslConfiguration(tls);
        QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied each
            // time.
            while (auto* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QIODevice::readyRead, socket, [this, socket] {
                    // A request may come in pieces. They are gathered until the blank line that
                    // ends the header, and only then is the answer sent. The buffer is shared by
                    // the connections, so the requests are expected one after the other.
                    m_received += socket->readAll();
                    if (!m_received.contains("\r\n\r\n"))
                        return;
                    m_received.clear();
                    // Counted once the header is complete; a connection that is opened and sends
                    // nothing does not count.
                    ++requests;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                                  "Content-Length: " +
                                  QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body);
                    // Closes only after the written reply has gone out, and keeps the promise of
                    // "Connection: close" in the header.
                    socket->disconnectFromHost();
                });
            }
        });
        // No port is given, so the system picks a free one; port() tells which.
        m_server.listen(QHostAddress::LocalHost);
    }
    quint16 port() const { return m_server.serverPort(); }

    // Null when the certificate could not be made or read. Tests put it among the trusted
    // certificates, as no known authority has signed it.
    QSslCertificate certificate;
    int requests = 0;

private:
    QByteArray m_body;
    QTemporaryDir m_dir;
    QSslServer m_server;
    QByteArray m_received;
};

// The framing brings its own line end, and the "\r\n" added after it is the blank line that closes
// the header. With "Content-Length: 5\r\n" the head ends in "Content-Length: 5\r\n\r\n", and the
// body can follow at once.
QByteArray floodHead(const QByteArray& framing) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" + framing + "\r\n";
}

} // namespace

// Each test sets the route through environment variables, lines up the merchant's answers, makes a
// real call and then compares what three sides saw: the questions asked, the requests at the
// backend and the lines in squid's log. init() and cleanup() swap the process-wide AppServices
// around every test, so settings changed in one do not reach the next.
class TestNetworks : public QObject {
    Q_OBJECT
    AppServices saved;
    // AppServices holds only a raw pointer to this object, so it is released last, after the saved
    // services are back in place.
    std::unique_ptr<FakeWindowsFacts> facts;
    std::unique_ptr<TestServices> services;
    Merchant merchant;

private slots:
    // Once for the whole run. From here on the route of a request depends on the environment,
    // which is how SystemProxy can steer it.
    void initTestCase() { proxysettings::followSystem(); }

    // The services are saved before TestServices and the fakes are put in, so that cleanup() can
    // restore the untouched state.
    void init() {
        saved = AppServices::instance();
        services = std::make_unique<TestServices>();
        resetDeviceIdentity();
        facts = std::make_unique<FakeWindowsFacts>();
        AppServices::instance().deviceFacts = facts.get();
        // Far longer than a loopback exchange takes, so a call that ends at the deadline stands
        // out clearly from one that ends for its own reason.
        AppServices::instance().requestTimeout = 30s;
        merchant = {};
        merchant.sitDown();
        // A login that worked in an earlier test would otherwise be used again, and the question
        // this test waits for would never come.
        NetworkCredentials::instance().forgetRun();
    }
    void cleanup() {
        // The prompt goes first, so nothing can ask the merchant while the services are being
        // taken down.
        NetworkCredentials::instance().setPrompt({});
        NetworkCredentials::instance().forgetRun();
        services.reset();
        AppServices::instance() = saved;
        resetDeviceIdentity();
        facts.reset();
    }

    void systemProxyIsFollowedAndChangesCountAtOnce() {
        const QUrl backend(QStringLiteral("http://backend.test:8470/service"));
        // The machine running the tests may have a proxy of its own, and the first comparison
        // needs none.
        qunsetenv("http_proxy");
        QCOMPARE(proxysettings::proxyFor(backend).type(), QNetworkProxy::NoProxy);
        {
            SystemProxy proxy(QStringLiteral("http://127.0.0.1:3129"));
            const auto used = proxysettings::proxyFor(backend);
            QCOMPARE(used.type(), QNetworkProxy::HttpProxy);
            QCOMPARE(proxysettings::describe(used), QStringLiteral("127.0.0.1:3129"));
            // Set while http_proxy still stands: the very next lookup has to honour it, so an
            // answer kept from the lookup above would fail here.
            qputenv("no_proxy", "backend.test");
            QCOMPARE(proxysettings::proxyFor(backend).type(), QNetworkProxy::NoProxy);
        }
        QCOMPARE(proxysettings::proxyFor(backend).type(), QNetworkProxy::NoProxy);
    }

    // Sign-in, the address echo and the profiles list, all at once: one question, and every
    // request goes through the proxy with the login.
    void proxyLoginIsAskedOnceForEveryWaitingCall() {
        SquidProxy squid(proxyOnlyHosts, proxyUser, proxyPassword);
        QVERIFY2(squid.failure().isEmpty(), qPrintable(squid.failure()));
        SystemProxy system(squid.proxyUrl());
        HttpTestServer backend;
        backend.setHandler([](const RecordedRequest& request) {
            // The echo has to reply with a bare address, while the other two calls expect JSON.
            return HttpTestServer::response(200, request.target == "/ip" ? "127.0.0.1" : R"({"code":"200"})");
        });
        auto& settings = AppServices::instance().settings;
        settings.apiBaseUrl = QStringLiteral("http://backend.test:%1").arg(backend.port());
        settings.publicIpServiceUrl = settings.apiBaseUrl + QStringLiteral("/ip");
        // A single answer for three calls: a second question would be cancelled and one of the
        // calls would fail.
        merchant.answers = {login(proxyPassword)};

        // A task starts running when it is made, so both calls are on their way before the first
        // await. Awaiting each one where it is made would run them in turn and would not test the
        // shared question.
        auto signIn = apiControllers::desktoplogin("m", "k", "c", "1");
        auto profiles = apiControllers::getUserProfiles();
        const auto signedIn = await(std::move(signIn));
        const auto listed = await(std::move(profiles));
        QVERIFY2(signedIn.ok(), qPrintable(signedIn.ok() ? QString() : signedIn.cause()));
        QVERIFY2(listed.ok(), qPrintable(listed.ok() ? QString() : listed.cause()));
        QCOMPARE(merchant.questions.size(), 1);
        QCOMPARE(merchant.questions.first().host, QStringLiteral("127.0.0.1"));
        QVERIFY(merchant.questions.first().offersRemember);
        // No login has been refused yet, so there is nothing to explain to the merchant.
        QVERIFY(merchant.questions.first().reason.isEmpty());

        // Echo, sign-in and list each reached the backend through the proxy, and only so.
        QCOMPARE(backend.requests.size(), 3);
        // A proxy adds Via to what it forwards. A request without it would have come straight to
        // the backend.
        for (const auto& request : std::as_const(backend.requests))
            QVERIFY2(request.header("Via"), request.target.constData());
        // Squid writes its log in its own time, hence the wait. The spaces around the name make it
        // match as a whole field, so only requests that carried the login are counted.
        QTRY_VERIFY_WITH_TIMEOUT(
            squid.accessLog().filter(QStringLiteral(" ") + proxyUser + QStringLiteral(" ")).size() == 3,
            10000);
        // Not remembered: nothing in the credential store.
        QTRY_VERIFY(services->credentials()->isIdle());
        QVERIFY(services->credentials()->entries.isEmpty());
    }

    // The two lists run in parallel: reasons[i] is what question i has to show. The first is empty
    // in every row, and each later one explains the refusal of the answer before it.
    void refusedPasswordAsksAgainAndCancelFailsTheCall_data() {
        QTest::addColumn<QList<std::optional<CredentialsAnswer>>>("answers");
        QTest::addColumn<QStringList>("reasons");
        QTest::addColumn<bool>("succeeds");
        const QString refused = QStringLiteral("The user name or password was not accepted.");
        QTest::newRow("wrong, then right")
            << QList<std::optional<CredentialsAnswer>>{login("wrong"), login(proxyPassword)}
            << QStringList{QString(), refused} << true;
        QTest::newRow("cancel") << QList<std::optional<CredentialsAnswer>>{std::nullopt}
                                << QStringList{QString()} << false;
        QTest::newRow("wrong, then cancel")
            << QList<std::optional<CredentialsAnswer>>{login("wrong"), std::nullopt}
            << QStringList{QString(), refused} << false;
    }
    void refusedPasswordAsksAgainAndCancelFailsTheCall() {
        QFETCH(QList<std::optional<CredentialsAnswer>>, answers);
        QFETCH(QStringList, reasons);
        QFETCH(bool, succeeds);
        SquidProxy squid(proxyOnlyHosts, proxyUser, proxyPassword);
        QVERIFY2(squid.failure().isEmpty(), qPrintable(squid.failure()));
        SystemProxy system(squid.proxyUrl());
        HttpTestServer backend;
        backend.setHandler(
            [](const RecordedRequest&) { return HttpTestServer::response(200, R"({"code":"200"})"); });
        AppServices::instance().settings.apiBaseUrl =
            QStringLiteral("http://backend.test:%1").arg(backend.port());
        merchant.answers = answers;
        // Made before the call, so that the lines written during the whole login exchange are
        // caught.
        DiagnosticCapture diagnostics;

        const auto listed = await(apiControllers::getUserProfiles());
        QStringList asked;
        for (const auto& question : std::as_const(merchant.questions))
            asked.append(question.reason);
        // Comparing the whole list checks the number of questions, their order and their text in
        // one go.
        QCOMPARE(asked, reasons);
        QCOMPARE(listed.ok(), succeeds);
        if (!succeeds) {
            // The cause names the proxy and its port, not the backend, so the reader knows which
            // password is missing.
            QCOMPARE(
                listed.cause(),
                QStringLiteral("getUserProfiles: the proxy 127.0.0.1:%1 asks for a user name and password")
                    .arg(squid.port()));
            // The proxy answers a request without a valid login by itself, so a cancelled login
            // must leave the backend untouched.
            QVERIFY(backend.requests.isEmpty());
        }
        // No password, right or wrong, in a diagnostic line.
        for (const auto& line : diagnostics.lines())
            QVERIFY(!line.contains(QStringLiteral("wrong")) && !line.contains(proxyPassword));
    }

    // Three runs of one program, played by forgetRun(): the login is typed and kept, then taken
    // from the store without a question, then replaced because the kept one has gone stale.
    void rememberedLoginAsksNothingInTheNextRun() {
        SquidProxy squid(proxyOnlyHosts, proxyUser, proxyPassword);
        QVERIFY2(squid.failure().isEmpty(), qPrintable(squid.failure()));
        SystemProxy system(squid.proxyUrl());
        HttpTestServer backend;
        backend.setHandler(
            [](const RecordedRequest&) { return HttpTestServer::response(200, R"({"code":"200"})"); });
        AppServices::instance().settings.apiBaseUrl =
            QStringLiteral("http://backend.test:%1").arg(backend.port());
        merchant.answers = {login(proxyPassword, true)};
        {
            const auto listed = await(apiControllers::getUserProfiles());
            QVERIFY2(listed.ok(), causeOf(listed).constData());
        }
        QTRY_VERIFY(services->credentials()->isIdle());
        // The key is built from the proxy's host alone, without squid's port.
        const auto kept = services->credentials()->entries.value(proxysettings::credentialKey("127.0.0.1"));
        QVERIFY(kept.contains(proxyPassword));

        // The next run: nothing known but what the credential store keeps.
        NetworkCredentials::instance().forgetRun();
        {
            const auto listed = await(apiControllers::getUserProfiles());
            QVERIFY2(listed.ok(), causeOf(listed).constData());
        }
        // Still the one question of the first run.
        QCOMPARE(merchant.questions.size(), 1);

        // A kept login that the proxy no longer takes is asked for again, and replaced.
        services->credentials()->entries.insert(proxysettings::credentialKey("127.0.0.1"),
                                                R"({"user":"shop","password":"old"})");
        // Without this the working login would still be in memory and the stale entry just written
        // would not be tried.
        NetworkCredentials::instance().forgetRun();
        merchant.answers = {login(proxyPassword, true)};
        {
            const auto listed = await(apiControllers::getUserProfiles());
            QVERIFY2(listed.ok(), causeOf(listed).constData());
        }
        // One from the first run and one now. The stale login itself was tried without asking.
        QCOMPARE(merchant.questions.size(), 2);
        // Shows that the kept login was offered and refused; had it been skipped, the question
        // would come without a reason.
        QVERIFY(!merchant.questions.last().reason.isEmpty());
        QTRY_VERIFY(services->credentials()->isIdle());
        QVERIFY(services->credentials()
                    ->entries.value(proxysettings::credentialKey("127.0.0.1"))
                    .contains(proxyPassword));
    }

    // A password beyond ASCII goes out as UTF-8, as the browser engine sends it, whether the
    // proxy sees the request itself or only a tunnel to the backend; one answer is enough.
    void nonAsciiPasswordPassesInClearAndThroughTunnels_data() {
        QTest::addColumn<bool>("tls");
        QTest::newRow("http") << false;
        QTest::newRow("https, through a tunnel") << true;
    }
    void nonAsciiPasswordPassesInClearAndThroughTunnels() {
        QFETCH(bool, tls);
        // Latin-1 letters, and letters beyond it.
        const auto password = QStringLiteral("Gr\u00fc\u00dfe \u20ac \u043f\u0430\u0440\u043e\u043b\u044c");
        SquidProxy squid(proxyOnlyHosts, proxyUser, password);
        QVERIFY2(squid.failure().isEmpty(), qPrintable(squid.failure()));
        SystemProxy system(squid.proxyUrl());
        HttpTestServer clear;
        clear.setHandler(
            [](const RecordedRequest&) { return HttpTestServer::response(200, R"({"code":"200"})"); });
        // Both backends run in both rows and only one is addressed; the row's flag picks the URL,
        // the counter and the log line that belong together.
        TunnelledBackend tunnelled(QStringLiteral("backend.test"));
        QVERIFY(!tunnelled.certificate.isNull());
        AppServices::instance().trustedCertificates = QList<QSslCertificate>{tunnelled.certificate};
        AppServices::instance().settings.apiBaseUrl =
            tls ? QStringLiteral("https://backend.test:%1").arg(tunnelled.port())
                : QStringLiteral("http://backend.test:%1").arg(clear.port());
        merchant.answers = {login(password)};

        const auto listed = await(apiControllers::getUserProfiles());
        QVERIFY2(listed.ok(), causeOf(listed).constData());
        QCOMPARE(merchant.questions.size(), 1);
        QCOMPARE(tls ? tunnelled.requests : clear.requests.size(), 1);
        // In the log a tunnel shows only the host and port it leads to, whereas a request in clear
        // shows its method and the full URL.
        const QString through =
            tls ? QStringLiteral(" CONNECT backend.test:") : QStringLiteral(" POST http://backend.test:");
        QTRY_VERIFY_WITH_TIMEOUT(squid.accessLog()
                                         .filter(through)
                                         .filter(QStringLiteral(" ") + proxyUser + QStringLiteral(" "))
                                         .size() == 1,
                                 10000);
    }

    // The update feed is asked like the backend: through the system's proxy, which asks for its
    // login, and over a tunnel to a name only the proxy knows.
    void updateCheckGoesThroughTheProxy() {
        SquidProxy squid(proxyOnlyHosts, proxyUser, proxyPassword);
        QVERIFY2(squid.failure().isEmpty(), qPrintable(squid.failure()));
        SystemProxy system(squid.proxyUrl());
        // Digest and signature are filler: 64 times the letter a, and 64 equal bytes in Base64.
        // The check still has to end in an offer, so this test is about the way to the feed and
        // not about its contents.
        const QByteArray feed =
            QJsonDocument(QJsonObject{{"version", "9.0.0"},
                                      {"url", "https://updates.test/setup.exe"},
                                      {"size", 10},
                                      {"sha256", QString(64, u'a')},
                                      {"signature", QString::fromLatin1(QByteArray(64, 's').toBase64())}})
                .toJson();
        TunnelledBackend feedServer(QStringLiteral("updates.test"), feed);
        QVERIFY(!feedServer.certificate.isNull());
        AppServices::instance().trustedCertificates = QList<QSslCertificate>{feedServer.certificate};
        merchant.answers = {login(proxyPassword)};

        const auto offer = await(
            updates::check(QUrl(QStringLiteral("https://updates.test:%1/feed.json").arg(feedServer.port())),
                           QStringLiteral("1.0.0")));
        QVERIFY2(offer.ok(), causeOf(offer).constData());
        // Two layers: the result says whether the check worked, the optional inside it whether
        // there is anything to offer. Version 9.0.0 against the running 1.0.0 has to give an
        // offer.
        QVERIFY(offer->has_value());
        QCOMPARE((*offer)->version, QStringLiteral("9.0.0"));
        QCOMPARE(merchant.questions.size(), 1);
        QCOMPARE(feedServer.requests, 1);
        QTRY_VERIFY_WITH_TIMEOUT(squid.accessLog()
                                         .filter(QStringLiteral(" CONNECT updates.test:"))
                                         .filter(QStringLiteral(" ") + proxyUser + QStringLiteral(" "))
                                         .size() == 1,
                                 10000);
    }

    // A sign-in page of the network or a filter answers for the backend with a certificate
    // of its own: the failure says so, whatever the certificate's flaw.
    void certificateNotTheBackendsIsInterception_data() {
        // Each row has one flaw only. The first is signed by the trusted test authority but served
        // from an address it was not made for; the second has the right address and an unknown
        // issuer.
        QTest::addColumn<HttpTestServer::Tls>("tls");
        QTest::addColumn<QString>("host");
        QTest::newRow("another host's certificate") << HttpTestServer::Tls::TrustedCertificate << "127.0.0.2";
        QTest::newRow("a certificate of no trusted authority")
            << HttpTestServer::Tls::SelfSignedCertificate << "127.0.0.1";
    }
    void certificateNotTheBackendsIsInterception() {
        QFETCH(HttpTestServer::Tls, tls);
        QFETCH(QString, host);
        // Trusted in both rows, so that the first one can fail on the host name alone.
        AppServices::instance().trustedCertificates = testCertificateAuthority();
        HttpTestServer portal(tls, QHostAddress(host));
        portal.setHandler([](const RecordedRequest&) { return HttpTestServer::response(200, "{}"); });
        AppServices::instance().settings.apiBaseUrl =
            QStringLiteral("https://%1:%2").arg(host).arg(portal.port());
        const auto listed = await(apiControllers::getUserProfiles());
        QVERIFY(!listed.ok());
        QCOMPARE(listed.failure().reason, Failure::Reason::Interception);

        // Any other failure is not.
        AppServices::instance().settings.apiBaseUrl = unreachableUrl();
        const auto refused = await(apiControllers::getUserProfiles());
        QVERIFY(!refused.ok());
        QCOMPARE(refused.failure().reason, Failure::Reason::Other);
    }

    // Ten in a row, at loopback speed: each ends at the size limit, never at the deadline,
    // and in a small part of it.
    void endlessRepliesEndAtTheLimit_data() {
        QTest::addColumn<QByteArray>("framing");
        QTest::addColumn<QByteArray>("piece");
        QTest::addColumn<bool>("proxied");
        const QByteArray filler(256 * 1024, ' ');
        // A chunk starts with its size in hexadecimal: 256 KiB is 262144 bytes, written as 40000.
        // No chunk of size zero is ever built, and that is what would end the body.
        const QByteArray chunk = QByteArray::number(filler.size(), 16) + "\r\n" + filler + "\r\n";
        for (const bool proxied : {false, true}) {
            const char* route = proxied ? ", through the proxy" : ", direct";
            QTest::addRow("chunked%s", route)
                << QByteArray("Transfer-Encoding: chunked\r\n") << chunk << proxied;
            // The header claims 8 GiB, 512 times the limit of 16 MiB, while the body is sent in
            // pieces of 256 KiB.
            QTest::addRow("false Content-Length%s", route)
                << QByteArray("Content-Length: 8589934592\r\n") << filler << proxied;
        }
    }
    void endlessRepliesEndAtTheLimit() {
        QFETCH(QByteArray, framing);
        QFETCH(QByteArray, piece);
        QFETCH(bool, proxied);
        // Held by pointer so that the direct rows start no proxy. Declared in this order, the
        // environment is cleared before squid stops.
        std::unique_ptr<SquidProxy> squid;
        std::unique_ptr<SystemProxy> system;
        if (proxied) {
            squid = std::make_unique<SquidProxy>(proxyOnlyHosts, proxyUser, proxyPassword);
            QVERIFY2(squid->failure().isEmpty(), qPrintable(squid->failure()));
            system = std::make_unique<SystemProxy>(squid->proxyUrl());
            merchant.answers = {login(proxyPassword)};
        }
        FloodServer flood(floodHead(framing), piece);
        // flood.test resolves only at the proxy, so a request that missed it could not arrive by
        // accident.
        AppServices::instance().settings.apiBaseUrl =
            QStringLiteral("http://%1:%2").arg(proxied ? "flood.test" : "127.0.0.1").arg(flood.port());

        // The window's event loop keeps turning all the while: a gap would be the window
        // waiting on a network thread.
        QElapsedTimer sinceTick;
        qint64 longestGap = 0;
        QTimer ticker;
        // Ticks are due every 10 ms, and restart() returns the time since the last one and begins
        // anew. If something holds this thread for 300 ms, the next tick records about 300.
        QObject::connect(&ticker, &QTimer::timeout,
                         [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
        sinceTick.start();
        ticker.start(10ms);

        QList<qint64> times;
        QString firstOtherEnd;
        // Stops at the first exchange that ends in another way. Its cause is kept and checked
        // after the ticker has stopped, so the message tells what happened instead.
        for (int i = 0; i < 10 && firstOtherEnd.isEmpty(); ++i) {
            QElapsedTimer clock;
            clock.start();
            const auto listed = await(apiControllers::getUserProfiles());
            times.append(clock.elapsed());
            QVERIFY(!listed.ok());
            if (listed.cause() != QStringLiteral("getUserProfiles: the reply is larger than 16 MiB"))
                firstOtherEnd = listed.cause();
        }
        // Managers of the last exchanges are still being deleted.
        QTest::qWait(500);
        ticker.stop();
        QVERIFY2(firstOtherEnd.isEmpty(), qPrintable(firstOtherEnd));
        qInfo() << "milliseconds to the limit:" << times << "longest turn of the event loop:" << longestGap;
        // One request for each call, also behind the proxy: squid answers the attempt without a
        // login itself and does not pass it on.
        QCOMPARE(flood.requests(), 10);
        QTRY_COMPARE(flood.proxiedRequests(), proxied ? 10 : 0);
        // Far inside the deadline: a crawl that reaches the limit late is a fault too.
        for (const auto time : times)
            QVERIFY2(time < 2000, qPrintable(QString::number(time)));
        QVERIFY2(longestGap < 1000, qPrintable(QString::number(longestGap)));
    }

    // A benchmark row: a whole 15 MiB reply, here and with curl on the same server.
    void readingSpeedAgainstCurl() {
        constexpr qint64 size = 15 * 1024 * 1024;
        // The third argument bounds the body: 15 MiB is 60 pieces of 256 KiB, so this reply does
        // end, just as its Content-Length says.
        FloodServer server(floodHead("Content-Length: " + QByteArray::number(size) + "\r\n"),
                           QByteArray(256 * 1024, 'x'), size);
        HttpRequest request;
        request.method = "GET";
        request.url = QUrl(server.url(QStringLiteral("/big")));
        // One MiB above the reply's size, so the limit is in force during the measurement but is
        // not reached.
        request.maxBodyBytes = 16 * 1024 * 1024;
        QElapsedTimer clock;
        clock.start();
        // Goes to the exchange directly, below the API calls, because the body is plain filler and
        // no JSON.
        const auto response = await(httpExchange(request));
        const auto ours = clock.nsecsElapsed() / 1e9;
        QVERIFY2(response.ok(), qPrintable(response.ok() ? QString() : response.cause()));
        QCOMPARE(response->body.size(), size);

        QProcess curl;
        // Curl has to go straight to the server as well, whatever the environment says. The body
        // goes to /dev/null, which leaves the time as the only thing on standard output.
        curl.start(QStringLiteral("curl"), {"-s", "--noproxy", "*", "-o", "/dev/null", "-w", "%{time_total}",
                                            request.url.toString()});
        if (!curl.waitForFinished(30000) || curl.exitCode() != 0)
            QSKIP("curl is not available");
        const auto theirs = curl.readAllStandardOutput().toDouble();
        // The speeds are only reported, not judged, as they depend on the machine. Megabytes here
        // are millions of bytes: 15728640 bytes in 0.1 s give 157 MB/s.
        qInfo("15 MiB reply: %.3f s here (%.0f MB/s), %.3f s with curl (%.0f MB/s)", ours, size / ours / 1e6,
              theirs, size / theirs / 1e6);
    }
};

// Nothing here draws, so an application without a GUI is enough and no display is needed.
QTEST_GUILESS_MAIN(TestNetworks)
#include "tst_networks.moc"
