/*
 * Starts the demo backend as a real process and drives it over HTTP with the app's own request
 * functions and reply readers, so both ends are checked against each other. initTestCase learns
 * the backend's address from its first line of output, and init then points the shared AppServices
 * at it. Profiles are kept per computer, so init also gives each test a fake computer name, and
 * the remembered device identity has to be dropped whenever that name changes. The helpers turn a
 * request into a plain value; the log file the backend writes shows what arrived there.
 */
#include "FakeWindowsFacts.h"
#include "TestSupport.h"
#include "core/AppServices.h"
#include "core/Controllers/APIControllers.h"
#include "core/Controllers/ServerReply.h"
#include "core/platform/DeviceIdentity.h"

#include <QCoroNetworkReply>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace testsupport;

// The demo backend answers the app's own requests as the demo needs. One backend serves
// every test; each test is a computer of its own, so that none sees another's profiles.
class TestDemoBackend : public QObject {
    Q_OBJECT
private:
    QProcess backend;
    QTemporaryDir logDir;
    QString baseUrl;
    // Taken once before the first init and put back after the last test; in between, init writes
    // over the fields it needs.
    AppServices saved;
    // Owned here, while AppServices holds a bare pointer to it, so that pointer is cleared before
    // the object goes.
    std::unique_ptr<FakeWindowsFacts> facts;

    // Fails the test function that called it, not the whole program, and answers an empty value
    // that the caller's own checks then refuse.
    template <typename T> static T failed(const QString& what) {
        // qFail records the failure but does not leave the calling function, so a value still has
        // to be returned. The file and line reported are these, which is why the text must say
        // what went wrong.
        QTest::qFail(qPrintable(what), __FILE__, __LINE__);
        return T{};
    }

    // waitFor runs an event loop until the request is done, so tests can be written as plain
    // steps. The reply comes back unread, which lets a test choose its own reader.
    QString login(const QString& merchantId, const QString& key = QStringLiteral("demo-key")) {
        const auto text = QCoro::waitFor(apiControllers::desktoplogin(
            merchantId, key, QStringLiteral("demo-content"), QStringLiteral("0123456789")));
        if (!text)
            return failed<QString>("sign-in failed: " + text.cause());
        return *text;
    }
    LoginReply signIn(const QString& merchantId, const QString& key = QStringLiteral("demo-key")) {
        const auto reply = readLoginReply(login(merchantId, key));
        if (!reply)
            return failed<LoginReply>("sign-in reply not read: " + reply.cause());
        return *reply;
    }
    // Takes the LinkCode rather than its text, because a numeric code may carry the digits as the
    // server wrote them.
    CodeAndMessage remove(const LinkCode& linkCode) {
        const auto text = QCoro::waitFor(apiControllers::deleteUserProfile(linkCode));
        if (!text)
            return failed<CodeAndMessage>("removal failed: " + text.cause());
        const auto reply = readCodeAndMessage(*text);
        if (!reply)
            return failed<CodeAndMessage>("removal reply not read: " + reply.cause());
        return *reply;
    }
    // A failed listing also looks like an empty one, but the failure is already recorded, so a
    // test that expects no profiles cannot pass by it.
    QList<ProfileEntry> listedProfiles() {
        const auto text = QCoro::waitFor(apiControllers::getUserProfiles());
        if (!text)
            return failed<QList<ProfileEntry>>("listing failed: " + text.cause());
        const auto reply = readProfilesReply(*text);
        if (!reply || !reply->succeeded)
            return failed<QList<ProfileEntry>>(QStringLiteral("listing not read"));
        return reply->profiles;
    }
    QString logPath() const { return logDir.filePath(QStringLiteral("requests.log")); }
    QStringList logLines() const {
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    QString page(const QString& path) {
        QNetworkAccessManager network;
        // The reply is a child of the manager, which would delete it as well. Declared later, it
        // is destroyed first, so it is deleted just once.
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(baseUrl + path))));
        QCoro::waitFor(qCoro(reply.get()).waitForFinished(std::chrono::seconds(20)));
        if (reply->error() != QNetworkReply::NoError)
            return failed<QString>(path + ": " + reply->errorString());
        return QString::fromUtf8(reply->readAll());
    }
    void becomeComputer(const QString& name) {
        // The identity may be remembered from the computer before, and would then be sent on with
        // the old name.
        resetDeviceIdentity();
        facts->computer = {0, name.toStdU16String()};
    }

private slots:
    void initTestCase() {
        backend.setProgram(QStringLiteral(MD_DEMO_BACKEND));
        QVERIFY(logDir.isValid());
        // Port 0 lets the system pick a free port, so runs side by side do not collide; the real
        // one is read from the output below.
        backend.setArguments(
            {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--log"), logPath()});
        backend.start();
        QVERIFY(backend.waitForStarted());
        QTRY_VERIFY(backend.canReadLine());
        const auto line = QString::fromUtf8(backend.readLine()).trimmed();
        baseUrl = line.section(u' ', -1);
        QVERIFY2(baseUrl.startsWith(QStringLiteral("http://127.0.0.1:")), qPrintable(line));
        saved = AppServices::instance();
    }
    void cleanupTestCase() {
        AppServices::instance() = saved;
        resetDeviceIdentity();
        backend.terminate();
        QVERIFY(backend.waitForFinished());
    }
    void init() {
        facts = std::make_unique<FakeWindowsFacts>();
        auto& services = AppServices::instance();
        services.settings.apiBaseUrl = baseUrl;
        services.settings.publicIpServiceUrl = baseUrl + QStringLiteral("/ip");
        services.deviceFacts = facts.get();
        // A computer of this test's own, also when a test runs twice.
        static int runs = 0;
        // Test name, data row and a running count make up the name; the first test of a full run
        // becomes "DESK-refusesWrongCredentials--1", with nothing between the dashes as it has no
        // rows.
        becomeComputer(QStringLiteral("DESK-%1-%2-%3")
                           .arg(QString::fromLatin1(QTest::currentTestFunction()),
                                QString::fromLatin1(QTest::currentDataTag()))
                           .arg(++runs));
    }
    void cleanup() {
        AppServices::instance().deviceFacts = nullptr;
        resetDeviceIdentity();
        facts.reset();
    }

    // The refusal is in the reply's body: the request itself goes through, with code 401 for the
    // app to read. A refused sign-in must not leave a profile behind.
    void refusesWrongCredentials() {
        const auto reply =
            readCodeAndMessage(login(QStringLiteral("demo-dashboard"), QStringLiteral("wrong-key")));
        QVERIFY(reply.ok());
        QCOMPARE(reply->code, QStringLiteral("401"));
        QVERIFY(!reply->succeeded());
        QVERIFY(!reply->message.isEmpty());
        QVERIFY(listedProfiles().isEmpty());
    }

    // With an error status, as some backends refuse: the client reads it as a reply.
    void refusesASuspendedAccountWithStatus400() {
        const auto reply = signIn(QStringLiteral("demo-refused"));
        QCOMPARE(reply.code, QStringLiteral("400"));
        QVERIFY(!reply.succeeded());
        QCOMPARE(reply.message,
                 std::optional<QString>(QStringLiteral("This merchant account is suspended.")));
        // The first 400 is the HTTP status, the second the code in the reply. The line may be
        // written after the reply arrives, hence the polling.
        QTRY_VERIFY(logLines().contains(
            QStringLiteral("POST /service/api/desktop 400 merchant=demo-refused code=400")));
        QVERIFY(listedProfiles().isEmpty());
    }

    void signsInAndKeepsAProfilePerMerchant() {
        const auto dashboard = signIn(QStringLiteral("demo-dashboard"));
        QCOMPARE(dashboard.code, QStringLiteral("200"));
        QCOMPARE(dashboard.pageId, QStringLiteral("0"));
        QVERIFY2(dashboard.link.startsWith(baseUrl + QStringLiteral("/desktoplogin?")),
                 qPrintable(dashboard.link));

        const auto profilesMerchant = signIn(QStringLiteral("demo-profiles"));
        QVERIFY(profilesMerchant.succeeded());
        QVERIFY(profilesMerchant.pageId.contains(u'1'));

        // Signing in again updates the profile rather than adding one.
        QVERIFY(signIn(QStringLiteral("demo-dashboard")).succeeded());
        const auto profiles = listedProfiles();
        QCOMPARE(profiles.size(), 2);
        QCOMPARE(profiles[0].LoginName, QStringLiteral("demo-dashboard"));
        QCOMPARE(profiles[0].windows, QStringLiteral("Windows 10 Pro"));
        QVERIFY(!profiles[0].datetime.isEmpty());
        // Comparable without decoding only because this merchant's code has nothing to encode;
        // linkCodesTravelExactly covers the others.
        QCOMPARE(dashboard.link.section(u'?', 1), *profiles[0].linkCodeText());
        QCOMPARE(profiles[1].LoginName, QStringLiteral("demo-profiles"));
    }

    void removesAProfileByItsLinkCode() {
        QVERIFY(signIn(QStringLiteral("demo-dashboard")).succeeded());
        QVERIFY(signIn(QStringLiteral("demo-profiles")).succeeded());
        const auto before = listedProfiles();
        QCOMPARE(before.size(), 2);
        const auto removal = remove(before.first().linkCode);
        QVERIFY(removal.succeeded());
        QVERIFY(!removal.message.isEmpty());

        const auto after = listedProfiles();
        QCOMPARE(after.size(), 1);
        QCOMPARE(after.first().LoginName, QStringLiteral("demo-profiles"));
        // The code is still known from the earlier list, but its profile is gone, so a second
        // removal has to be refused.
        QVERIFY(!remove(before.first().linkCode).succeeded());
    }

    // Two profiles whose link codes are easy to get wrong: one that means something else in
    // an address unless encoded, one with more digits than a double holds.
    void linkCodesTravelExactly_data() {
        QTest::addColumn<QString>("merchant");
        QTest::addColumn<QJsonValue>("linkCode");
        QTest::addColumn<QByteArray>("numberToken");
        QTest::newRow("needs encoding")
            << "demo-encoded" << QJsonValue(QStringLiteral("Caf\u00e9 #7 & 100% s\u00fbr + m\u00e1s"))
            << QByteArray();
        // The literal is rounded to the nearest double; the token beside it holds all twenty
        // digits.
        QTest::newRow("numeric") << "demo-numeric" << QJsonValue(12345678901234567890.0)
                                 << QByteArray("12345678901234567890");
    }
    void linkCodesTravelExactly() {
        QFETCH(QString, merchant);
        QFETCH(QJsonValue, linkCode);
        QFETCH(QByteArray, numberToken);
        const auto reply = signIn(merchant);
        QVERIFY(reply.succeeded());
        QCOMPARE(reply.pageId, QStringLiteral("1"));
        const auto text = linkCode.isString() ? linkCode.toString() : QString::fromLatin1(numberToken);
        // The sign-in link carries the code percent-encoded, the whole query and nothing else.
        const QUrl link(reply.link);
        // An unencoded "#" in the code would cut the query short and start a fragment; isNull
        // demands that there is none, not even an empty one.
        QVERIFY2(link.isValid() && link.fragment().isNull(), qPrintable(reply.link));
        QCOMPARE(link.path(), QStringLiteral("/desktoplogin"));
        QCOMPARE(QUrl::fromPercentEncoding(link.query(QUrl::FullyEncoded).toLatin1()), text);

        const auto profiles = listedProfiles();
        QCOMPARE(profiles.size(), 1);
        QCOMPARE(profiles.first().linkCode.value(), linkCode);
        // Neighbouring numbers share one double, so equal values alone would not prove that the
        // digits arrived.
        QCOMPARE(profiles.first().linkCode.numberToken(), numberToken);
        if (!numberToken.isEmpty()) {
            // Its double is another number to the backend.
            QVERIFY(!remove(LinkCode(linkCode)).succeeded());
            // The double may be written as 1.2345678901234567e+19 or as plain digits with another
            // ending, so both the point and the exponent are optional. The 404 shows that no
            // profile has that number.
            const QRegularExpression asDouble(QStringLiteral(
                "^POST /service/api/UserHome 200 remove=1\\.?2345678901234567\\d*(e\\+19)? code=404$"));
            QTRY_VERIFY2(logLines().indexOf(asDouble) >= 0, qPrintable(logLines().join(u'\n')));
        }
        QVERIFY(remove(profiles.first().linkCode).succeeded());
        QVERIFY(listedProfiles().isEmpty());
        QTRY_VERIFY(logLines().contains(
            QStringLiteral("POST /service/api/UserHome 200 remove=%1 code=200").arg(text)));
    }

    // The site a dashboard can wander off to: every page links to the others and to the
    // sign-in page, and none loads anything from elsewhere.
    void servesTheDashboardSite_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("feature");
        QTest::newRow("sign-in") << "/desktoplogin?lc-1"
                                 << "Signed in with link code";
        // page() runs no script, so this row can only look for the call that decodes the code, not
        // for the decoded text.
        QTest::newRow("sign-in decodes its query") << "/desktoplogin?Caf%C3%A9%20%237"
                                                   << "decodeURIComponent(query)";
        QTest::newRow("orders") << "/orders"
                                << "#1042";
        QTest::newRow("products") << "/products"
                                  << "Paper filters";
        QTest::newRow("settings") << "/settings"
                                  << "Store name";
        QTest::newRow("full screen") << "/media"
                                     << "requestFullscreen()";
        QTest::newRow("pop-up") << "/popup"
                                << "window.open('/receipt'";
        QTest::newRow("pop-up's page") << "/receipt"
                                       << "Order #1042";
        QTest::newRow("receipt prints") << "/receipt"
                                        << "onclick=\"window.print()\"";
        QTest::newRow("notification") << "/orders"
                                      << "new Notification('New order'";
        QTest::newRow("export") << "/export"
                                << "href=\"/export/invoice.pdf\"";
    }
    void servesTheDashboardSite() {
        QFETCH(QString, path);
        QFETCH(QString, feature);
        const auto html = page(path);
        QVERIFY2(html.contains(feature), qPrintable(html));
        for (const auto* link : {"href=\"/desktoplogin\"", "href=\"/orders\"", "href=\"/slow\""})
            QVERIFY(html.contains(QLatin1String(link)));
        QVERIFY(!html.contains(QStringLiteral("http://")) && !html.contains(QStringLiteral("https://")));
    }

    // Saved as files: each names itself, and the PDF's table points at its objects.
    void servesTheExportsAsFiles() {
        QNetworkAccessManager network;
        // Unlike page(), this keeps the file name header and the raw bytes; the offsets in the PDF
        // count bytes.
        const auto fetch = [&](const QString& path) {
            std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(baseUrl + path))));
            QCoro::waitFor(qCoro(reply.get()).waitForFinished(std::chrono::seconds(20)));
            return std::pair{reply->rawHeader("Content-Disposition"), reply->readAll()};
        };
        const auto [csvName, csv] = fetch(QStringLiteral("/export/orders.csv"));
        QCOMPARE(csvName, QByteArray(R"(attachment; filename="orders.csv")"));
        QVERIFY(csv.startsWith("Order,Customer,Total,Status\r\n#1042,"));

        const auto [pdfName, pdf] = fetch(QStringLiteral("/export/invoice.pdf"));
        QCOMPARE(pdfName, QByteArray(R"(attachment; filename="invoice-1042.pdf")"));
        QVERIFY(pdf.startsWith("%PDF-1.") && pdf.endsWith("%%EOF\n"));
        // The number after "startxref" is the byte position of the object table; 10 is the length
        // of that word with its line break.
        const auto xrefAt = pdf.mid(pdf.lastIndexOf("startxref\n") + 10).split('\n').first().toInt();
        QVERIFY(pdf.mid(xrefAt).startsWith("xref\n0 6\n"));
        const auto entries = pdf.mid(xrefAt).split('\n').mid(3, 5);
        // Each entry begins with a ten-digit byte offset, where "1 0 obj" must stand for object 1,
        // and so on.
        for (int object = 1; object <= 5; ++object)
            QVERIFY2(pdf.mid(entries[object - 1].left(10).toInt())
                         .startsWith(QByteArray::number(object) + " 0 obj"),
                     qPrintable(QString::number(object)));
    }

    void slowPageHoldsItsReply() {
        QElapsedTimer clock;
        clock.start();
        QVERIFY(page(QStringLiteral("/slow?seconds=1")).contains(QStringLiteral("Slow page")));
        // Only a lower bound is checked: a slow machine may take longer, but a reply before one
        // second was not held.
        QVERIFY(clock.elapsed() >= 1000);
    }

    // The log names the merchant, the removed link code and the reply's code, never a key.
    void logsEveryRequestWithoutKeys() {
        // One sign-in with a wrong key and one with the right key, so that either would show up in
        // the log if it were written.
        QVERIFY(!signIn(QStringLiteral("demo-profiles"), QStringLiteral("wrong-key")).succeeded());
        QVERIFY(signIn(QStringLiteral("demo-profiles")).succeeded());
        const auto profiles = listedProfiles();
        QCOMPARE(profiles.size(), 1);
        QVERIFY(remove(profiles.first().linkCode).succeeded());
        page(QStringLiteral("/orders"));

        // Each line is written once its reply has gone.
        QTRY_VERIFY(logLines().contains(QStringLiteral("GET /orders 200")));
        // The orders page was asked for last, so with its line present the earlier ones are
        // expected too, and one reading serves all checks.
        const auto lines = logLines();
        QVERIFY(
            lines.contains(QStringLiteral("POST /service/api/desktop 200 merchant=demo-profiles code=401")));
        QVERIFY(
            lines.contains(QStringLiteral("POST /service/api/desktop 200 merchant=demo-profiles code=200")));
        QVERIFY(lines.contains(QStringLiteral("POST /service/api/UserHome 200 list code=200")));
        QVERIFY(lines.contains(QStringLiteral("POST /service/api/UserHome 200 remove=%1 code=200")
                                   .arg(*profiles.first().linkCodeText())));
        QVERIFY(lines.contains(QStringLiteral("GET /orders 200")));
        for (const auto& line : lines)
            QVERIFY2(!line.contains(QStringLiteral("demo-key")) &&
                         !line.contains(QStringLiteral("wrong-key")),
                     qPrintable(line));
    }

    void anotherComputerHasItsOwnProfiles() {
        QVERIFY(signIn(QStringLiteral("demo-dashboard")).succeeded());
        QCOMPARE(listedProfiles().size(), 1);
        // Only the computer's name changes; backend, merchant and settings stay, so an empty list
        // shows that profiles are kept by computer.
        becomeComputer(QStringLiteral("OTHER-PC"));
        QVERIFY(listedProfiles().isEmpty());
    }
};

// No window system is needed; QTEST_GUILESS_MAIN still gives a QCoreApplication, whose event
// handling the network requests and the process rely on.
QTEST_GUILESS_MAIN(TestDemoBackend)
#include "tst_demobackend.moc"
