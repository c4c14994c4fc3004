// What the merchant sees of an update: the menu entry and the one notification per version, and
// "Install and restart" from the offer to the hand-over, against a loopback feed and installer
// signed by the test's own key.
#include "ButtonFinder.h"
#include "HttpTestServer.h"
#include "StackWindow.h"
#include "TestSupport.h"
#include "UpdateSigning.h"
#include "core/ComputerSettings.h"
#include "core/UpdateChecker.h"
#include "core/UpdateFeed.h"
#include "ui/Components/UpdatePrompt.h"
#include "webcontrol/DesktopNotifications.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <QCoroTask>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

struct StartedInstaller {
    QString program;
    QStringList arguments;
};

// The path depends on the test mode of QStandardPaths, so it is worked out at each call. A call
// before initTestCase would name the user's real data folder, which init would then remove with
// all it holds.
QString updatesFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        .filePath(QStringLiteral("updates"));
}

} // namespace

class TestUpdatePrompt : public QObject {
    Q_OBJECT
    KeyPair m_company;
    // Its public key goes to the prompt while m_company signs the feed, which makes the
    // installer's signature fail the check.
    KeyPair m_other;
    // 22 bytes of text and 6000 of filler, 6022 in all: enough for a slowed download to be caught
    // part way, and compared byte for byte with the file handed over.
    QByteArray m_installer = QByteArray("MZ stand-in installer ") + QByteArray(6000, 'i');
    std::unique_ptr<TestServices> m_services;
    std::unique_ptr<HttpTestServer> m_server;
    std::unique_ptr<StackWindow> m_window;
    QWidget* m_screen = nullptr;
    // The server's handler reads this at each request, so assigning a new feed changes the answer
    // to the next check without restarting the server.
    QByteArray m_feed;
    QList<StartedInstaller> m_started;
    // What the replaced installer starter answers; false plays an installer that cannot be
    // started.
    bool m_starts = true;

    QString feedUrl() const { return m_server->url(QStringLiteral("/feed.json")); }

    // A checker on the test's feed, followed by prompt; waits for its offer.
    bool offerThrough(UpdateChecker& checker, UpdatePrompt& prompt, const QByteArray& publicKey,
                      ComputerSettings* settings = nullptr) {
        // The prompt follows and the spy listens before the checker starts, so neither can miss
        // the offer. The key goes to the prompt and not to the checker: with a wrong key the offer
        // still comes, and the refusal follows at the install.
        prompt.follow(&checker, publicKey, m_window->window(), settings);
        QSignalSpy offered(&checker, &UpdateChecker::updateOffered);
        checker.start(feedUrl(), QStringLiteral("1.0.0"));
        return offered.wait(10000) && prompt.offer();
    }

    // Looks the button up afresh at each call, as dialogs come and go on the stack; callers wait
    // with QTRY_VERIFY until it is there before they click.
    QPushButton* button(const QString& label) const { return shownButtonIn(m_window->stack(), label); }

private slots:
    // Has to come before the first init, which empties the updates folder: in test mode that
    // folder lies apart from the user's own data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() {
        m_services = std::make_unique<TestServices>();
        m_server = std::make_unique<HttpTestServer>();
        // The feed names the installer's address, so the server must exist before the feed can be
        // made and signed.
        m_feed = signedFeedFor(QStringLiteral("1.1.0"), m_server->url(QStringLiteral("/setup.exe")),
                               m_installer, m_company);
        // Any target other than the feed gets the installer's bytes. Both bodies are read from the
        // members when the request comes.
        m_server->setHandler([this](const RecordedRequest& request) {
            if (request.target == "/feed.json")
                return HttpTestServer::response(200, m_feed);
            return HttpTestServer::response(200, m_installer, QByteArray("application/octet-stream"));
        });
        m_window = std::make_unique<StackWindow>();
        m_screen = new QWidget;
        m_window->stack()->push(m_screen);
        QVERIFY(m_window->show());
        m_started.clear();
        m_starts = true;
        // No process is started: the call is recorded for the test to look at, and m_starts
        // decides whether it counts as a success.
        updates::setInstallerStarter([this](const QString& program, const QStringList& arguments) {
            m_started.append({program, arguments});
            return m_starts;
        });
        // A file left by an earlier test or data row would spoil the count of files at the end of
        // failuresChangeNothing.
        QDir(updatesFolder()).removeRecursively();
    }
    // Runs after each data row too. The starter captures this object, and one test's notification
    // shower captures its local variables, so both are taken out before the next test begins.
    void cleanup() {
        updates::setInstallerStarter({});
        setDesktopNotificationShower({});
        m_window.reset();
        m_server.reset();
        m_services.reset();
    }

    // The entry shows only with an offer, named after its version; the notification comes once
    // per version, also across a restart.
    void offerShowsInMenusAndNotifiesOnce() {
        QStringList notified;
        std::function<void()> click;
        setDesktopNotificationShower([&](const DesktopNotification& notification) {
            notified.append(notification.title + u'|' + notification.body);
            // Kept so that the test can play the merchant's click later, after the notification
            // has been handed over.
            click = notification.activate;
        });
        const auto settingsFile = QDir(m_services->appDataFolder()).filePath(QStringLiteral("settings.json"));
        auto settings = std::make_unique<ComputerSettings>(settingsFile);
        UpdatePrompt prompt;
        QMenu menu;
        auto* entry = prompt.addMenuEntry(&menu, m_screen);
        QVERIFY(!entry->isVisible());
        UpdateChecker checker;
        QVERIFY(offerThrough(checker, prompt, m_company.publicKey, settings.get()));
        QVERIFY(entry->isVisible());
        QCOMPARE(entry->text(), QStringLiteral("Update to 1.1.0"));
        QCOMPARE(notified.size(), 1);
        QVERIFY2(notified.first().contains(QStringLiteral("Merchant Desk 1.1.0 is ready to install")),
                 qPrintable(notified.first()));

        // Its click shows the offer over the window's screen.
        QVERIFY(click);
        click();
        QTRY_VERIFY(button(QStringLiteral("Install and restart")));
        m_window->clickOn(button(QStringLiteral("Later")));

        // The next run offers the same version: no second notification.
        QVERIFY(QCoro::waitFor(settings->written()).ok());
        // Read from the same file once the write has finished, as a restarted program would do;
        // the notified version can reach the second prompt through that file alone.
        settings = std::make_unique<ComputerSettings>(settingsFile);
        UpdatePrompt nextRun;
        UpdateChecker nextChecker;
        QVERIFY(offerThrough(nextChecker, nextRun, m_company.publicKey, settings.get()));
        QCOMPARE(notified.size(), 1);

        // A newer version is news again.
        m_feed = signedFeedFor(QStringLiteral("1.2.0"), m_server->url(QStringLiteral("/setup.exe")),
                               m_installer, m_company);
        // offerThrough had a spy of its own for 1.1.0; this one starts empty, so the wait ends
        // with the offer that checkNow brings.
        QSignalSpy offered(&nextChecker, &UpdateChecker::updateOffered);
        nextChecker.checkNow();
        QVERIFY(offered.wait(10000));
        QCOMPARE(notified.size(), 2);
    }

    // "Install and restart" shows the download's progress, hands the verified installer over to
    // start silently as an update, and asks the program to end.
    void installAndRestartHandsOverTheVerifiedInstaller() {
        // Slows the answers, so that the bar can be seen between its start and its end; at full
        // speed the download could be over before the test looks.
        m_server->setTrickle(1ms);
        UpdatePrompt prompt;
        QSignalSpy handedOver(&prompt, &UpdatePrompt::handedOver);
        UpdateChecker checker;
        QVERIFY(offerThrough(checker, prompt, m_company.publicKey));
        QVERIFY(prompt.showOffer(m_screen));
        QTRY_VERIFY(button(QStringLiteral("Install and restart")));
        m_window->clickOn(button(QStringLiteral("Install and restart")));

        QProgressBar* bar = nullptr;
        // The bar appears some time after the click, so the search is repeated and its result
        // assigned within the condition; the extra parentheses show that the assignment is meant.
        QTRY_VERIFY((bar = m_window->stack()->findChild<QProgressBar*>(QStringLiteral("updateProgress"))));
        QCOMPARE(bar->accessibleName(), QStringLiteral("Download progress"));
        QTRY_VERIFY_WITH_TIMEOUT(bar->value() > 0, 10000);
        QVERIFY(bar->value() < bar->maximum());
        QVERIFY(handedOver.wait(20000));
        QCOMPARE(m_started.size(), 1);
        QCOMPARE(m_started.first().arguments, (QStringList{QStringLiteral("/S"), QStringLiteral("/UPDATE")}));
        // The recorded program is the path of the downloaded file, so reading it back shows that
        // the bytes handed over are those the server sent.
        QFile started(m_started.first().program);
        QVERIFY(started.open(QIODevice::ReadOnly));
        QCOMPARE(started.readAll(), m_installer);
        QTRY_VERIFY(!m_window->stack()->findChild<QProgressBar*>(QStringLiteral("updateProgress")));
    }

    // A refused installer, a cancel and an installer that cannot start all change nothing: no
    // hand-over, the offer stays to be installed again, and only the refusals are said.
    void failuresChangeNothing_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("said");
        QTest::newRow("signed by another key") << "signature"
                                               << "the installer's signature is not the company's";
        // An empty text means that no message is expected: the merchant knows about a cancel of
        // their own.
        QTest::newRow("cancelled by the merchant") << "cancel"
                                                   << "";
        QTest::newRow("installer does not start") << "start"
                                                  << "its installer could not be started";
    }
    void failuresChangeNothing() {
        QFETCH(QString, failure);
        QFETCH(QString, said);
        // One thing differs per row: the key for "signature", the starter's answer for "start",
        // the download's speed for "cancel". The rest runs as in a successful install.
        const auto& key = failure == u"signature" ? m_other.publicKey : m_company.publicKey;
        m_starts = failure != u"start";
        if (failure == u"cancel")
            m_server->setTrickle(5ms);
        UpdatePrompt prompt;
        QSignalSpy handedOver(&prompt, &UpdatePrompt::handedOver);
        UpdateChecker checker;
        QVERIFY(offerThrough(checker, prompt, key));
        QVERIFY(prompt.showOffer(m_screen));
        QTRY_VERIFY(button(QStringLiteral("Install and restart")));
        m_window->clickOn(button(QStringLiteral("Install and restart")));
        if (failure == u"cancel") {
            QProgressBar* bar = nullptr;
            QTRY_VERIFY(
                (bar = m_window->stack()->findChild<QProgressBar*>(QStringLiteral("updateProgress"))));
            // Waits for the first bytes, so the cancel meets a download under way and there is
            // something partial to clear from the disk.
            QTRY_VERIFY_WITH_TIMEOUT(bar->value() > 0, 10000);
            m_window->clickOn(button(QStringLiteral("Cancel")));
        }
        // The common end of the three failures; what follows looks at the state the install leaves
        // behind.
        QTRY_VERIFY_WITH_TIMEOUT(!prompt.isInstalling(), 20000);
        QCOMPARE(handedOver.size(), 0);
        QVERIFY(!m_window->stack()->findChild<QProgressBar*>(QStringLiteral("updateProgress")));
        // The message, if any, comes with the end of the install.
        QStringList texts;
        for (auto* label : m_window->stack()->findChildren<QLabel*>())
            if (label->isVisible())
                texts.append(label->text());
        // Compares two truths: the heading is there exactly when the row expects a text. For
        // "cancel" both sides are false.
        QCOMPARE(texts.contains(QStringLiteral("The update was not installed")), !said.isEmpty());
        if (!said.isEmpty()) {
            // The filter matches part of a label, so the reason may stand within a longer
            // sentence.
            QVERIFY2(!texts.filter(said).isEmpty(), qPrintable(texts.join(u'|')));
            m_window->clickOn(button(QStringLiteral("Dismiss")));
        }
        // Only what was verified and handed over stays on disk.
        QCOMPARE(QDir(updatesFolder()).entryList(QDir::Files).size(), failure == u"start" ? 1 : 0);
        QVERIFY(prompt.offer());
        // The offer must open a second time after the failure, which shows that the prompt has let
        // go of the ended install.
        QTRY_VERIFY(prompt.showOffer(m_screen));
    }
};

QTEST_MAIN(TestUpdatePrompt)
#include "tst_updateprompt.moc"
