#include "AppServices.h"
#include "Controllers/APIControllers.h"
#include "Controllers/ServerReply.h"
#include "FakeWindowsFacts.h"
#include "TestSupport.h"
#include "platform/DeviceIdentity.h"

#include <QCoroTask>
#include <QProcess>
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
    QString baseUrl;
    AppServices saved;
    FakeWindowsFacts facts;

    ServerReply login(const QString& merchantId, const QString& key = QStringLiteral("demo-key")) {
        return decoded(apiControllers::desktoplogin(merchantId, key, QStringLiteral("demo-content"),
                                                    QStringLiteral("0123456789")));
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
        backend.setArguments({QStringLiteral("--port"), QStringLiteral("0")});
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

    void anotherComputerHasItsOwnProfiles() {
        resetDeviceIdentity();
        facts.computer = {0, u"OTHER-PC"};
        QVERIFY(listedProfiles().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDemoBackend)
#include "tst_demobackend.moc"
