#include "AppServices.h"
#include "Controllers/APIControllers.h"
#include "Controllers/ServerReply.h"
#include "FakeWindowsFacts.h"
#include "TestSupport.h"
#include "platform/DeviceIdentity.h"

#include <QCoroNetworkReply>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace testsupport;

namespace {

ServerReply decoded(QCoro::Task<Result<QString>>&& call) {
    const auto text = QCoro::waitFor(std::move(call));
    if (!text)
        qFatal("call failed: %s", qPrintable(text.cause()));
    const auto reply = ServerReply::decode(*text);
    if (!reply)
        qFatal("reply not decoded: %s", qPrintable(reply.cause()));
    return *reply;
}

} // namespace

// The demo backend answers the app's own requests as the demo needs.
class TestDemoBackend : public QObject {
    Q_OBJECT
private:
    QProcess backend;
    QTemporaryDir logDir;
    QString baseUrl;
    AppServices saved;
    FakeWindowsFacts facts;

    ServerReply login(const QString& merchantId, const QString& key = QStringLiteral("demo-key")) {
        return decoded(apiControllers::desktoplogin(merchantId, key, QStringLiteral("demo-content"),
                                                    QStringLiteral("0123456789")));
    }
    QString logPath() const { return logDir.filePath(QStringLiteral("requests.log")); }
    QString page(const QString& path) {
        QNetworkAccessManager network;
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(baseUrl + path))));
        QCoro::waitFor(qCoro(reply.get()).waitForFinished(std::chrono::seconds(20)));
        if (reply->error() != QNetworkReply::NoError)
            qFatal("%s: %s", qPrintable(path), qPrintable(reply->errorString()));
        return QString::fromUtf8(reply->readAll());
    }
    QList<ProfileEntry> listedProfiles() {
        const auto reply = decoded(apiControllers::getUserProfiles());
        if (!reply.isSuccess())
            qFatal("listing failed");
        return *reply.profiles();
    }

private slots:
    void initTestCase() {
        backend.setProgram(QStringLiteral(MD_DEMO_BACKEND));
        QVERIFY(logDir.isValid());
        backend.setArguments(
            {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--log"), logPath()});
        backend.start();
        QVERIFY(backend.waitForStarted());
        QTRY_VERIFY(backend.canReadLine());
        const auto line = QString::fromUtf8(backend.readLine()).trimmed();
        baseUrl = line.section(u' ', -1);
        QVERIFY2(baseUrl.startsWith(QStringLiteral("http://127.0.0.1:")), qPrintable(line));

        saved = AppServices::instance();
        auto& services = AppServices::instance();
        services.settings.apiBaseUrl = baseUrl;
        services.settings.publicIpServiceUrl = baseUrl + QStringLiteral("/ip");
        services.deviceFacts = &facts;
        resetDeviceIdentity();
    }
    void cleanupTestCase() {
        AppServices::instance() = saved;
        resetDeviceIdentity();
        backend.terminate();
        QVERIFY(backend.waitForFinished());
    }

    void refusesWrongCredentials() {
        const auto reply = login(QStringLiteral("demo-dashboard"), QStringLiteral("wrong-key"));
        const auto read = reply.codeAndMessage();
        QVERIFY(read.ok());
        QCOMPARE(read->code, QStringLiteral("401"));
        QVERIFY(!read->succeeded());
        QVERIFY(!read->message.isEmpty());
    }

    void signsInAndKeepsAProfilePerMerchant() {
        const auto dashboard = login(QStringLiteral("demo-dashboard"));
        QCOMPARE(*dashboard.textMember(u"code"), QStringLiteral("200"));
        QCOMPARE(dashboard.textForm(u"pageId"), QStringLiteral("0"));
        const auto link = dashboard.textForm(u"link");
        QVERIFY2(link.startsWith(baseUrl + QStringLiteral("/desktoplogin?")), qPrintable(link));

        const auto profilesMerchant = login(QStringLiteral("demo-profiles"));
        QVERIFY(profilesMerchant.isSuccess());
        QVERIFY(profilesMerchant.textForm(u"pageId").contains(u'1'));

        // Signing in again updates the profile rather than adding one.
        QVERIFY(login(QStringLiteral("demo-dashboard")).isSuccess());
        const auto profiles = listedProfiles();
        QCOMPARE(profiles.size(), 2);
        QCOMPARE(profiles[0].LoginName, QStringLiteral("demo-dashboard"));
        QCOMPARE(profiles[0].windows, QStringLiteral("Windows 10 Pro"));
        QVERIFY(!profiles[0].datetime.isEmpty());
        QCOMPARE(link.section(u'?', 1), *profiles[0].linkCodeText());
        QCOMPARE(profiles[1].LoginName, QStringLiteral("demo-profiles"));
    }

    void removesAProfileByItsLinkCode() {
        const auto before = listedProfiles();
        QVERIFY(!before.isEmpty());
        const auto removal =
            decoded(apiControllers::deleteUserProfile(before.first().linkCode)).codeAndMessage();
        QVERIFY(removal.ok());
        QVERIFY(removal->succeeded());
        QVERIFY(!removal->message.isEmpty());

        const auto after = listedProfiles();
        QCOMPARE(after.size(), before.size() - 1);
        QVERIFY(std::none_of(after.cbegin(), after.cend(), [&](const ProfileEntry& entry) {
            return entry.linkCode == before.first().linkCode;
        }));

        const auto again =
            decoded(apiControllers::deleteUserProfile(before.first().linkCode)).codeAndMessage();
        QVERIFY(again.ok());
        QVERIFY(!again->succeeded());
    }

    // The site a dashboard can wander off to: every page links to the others and to the
    // sign-in page, and none loads anything from elsewhere.
    void servesTheDashboardSite_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("feature");
        QTest::newRow("sign-in") << "/desktoplogin?lc-1"
                                 << "Signed in with link code";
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

    void slowPageHoldsItsReply() {
        QElapsedTimer clock;
        clock.start();
        QVERIFY(page(QStringLiteral("/slow?seconds=1")).contains(QStringLiteral("Slow page")));
        QVERIFY(clock.elapsed() >= 1000);
    }

    // The log names the merchant and the reply's code but never a key.
    void logsEveryRequestWithoutKeys() {
        QFile file(logPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
        QVERIFY(
            lines.contains(QStringLiteral("POST /service/api/desktop 200 merchant=demo-dashboard code=401")));
        QVERIFY(
            lines.contains(QStringLiteral("POST /service/api/desktop 200 merchant=demo-dashboard code=200")));
        QVERIFY(lines.contains(QStringLiteral("POST /service/api/UserHome 200 list code=200")));
        QVERIFY(lines.contains(QStringLiteral("GET /orders 200")));
        QVERIFY(std::any_of(lines.cbegin(), lines.cend(), [](const QString& line) {
            return line.startsWith(QStringLiteral("POST /service/api/UserHome 200 remove=lc-")) &&
                   line.endsWith(QStringLiteral(" code=200"));
        }));
        for (const auto& line : lines)
            QVERIFY2(!line.contains(QStringLiteral("demo-key")) &&
                         !line.contains(QStringLiteral("wrong-key")),
                     qPrintable(line));
    }

    void anotherComputerHasItsOwnProfiles() {
        resetDeviceIdentity();
        facts.computer = {0, u"OTHER-PC"};
        QVERIFY(listedProfiles().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDemoBackend)
#include "tst_demobackend.moc"
