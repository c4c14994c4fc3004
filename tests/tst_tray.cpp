// Running in the background: the real window, the real browser engine on a loopback dashboard and
// the app's tray, with the desktop's tray said to be there (the test display has none). Quit is
// checked in a copy of this program (helper mode) whose event loop must end; the start with the
// computer against a configuration folder of the test's own, and in the real program.

#include "BrowserTestMain.h"
#include "ControlParts.h"
#include "LoopbackSite.h"
#include "PageScript.h"
#include "ProcessCopy.h"
#include "TestSupport.h"
#include "browser/WebEngineControl.h"
#include "core/ComputerSettings.h"
#include "core/platform/StartWithComputer.h"
#include "ui/AppTray.h"
#include "ui/Components/DashboardToolbar.h"
#include "ui/Controllers/PageStack.h"
#include "ui/MainWindow.h"
#include "ui/Screens/HomePage.h"
#include "ui/Screens/UsersProfiles.h"
#include "ui/platform/BrowserEngine.h"
#include "webcontrol/DesktopNotifications.h"

#include <QAction>
#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>

#include <cstdio>

using namespace testsupport;

namespace {

constexpr char quitHelperFlag[] = "--quit-helper";

QString dashboardPage(const QString& path, int) {
    if (path == "/orders")
        return "<title>(3) Orders</title><h1>Orders</h1><script>"
               "window.clicked = false;"
               "function notify() { Notification.requestPermission().then(answer => {"
               "  if (answer === 'granted') {"
               "    const n = new Notification('New order', {body: 'Order #1043: $12.50'});"
               "    n.onclick = () => window.clicked = true; } }); }"
               "</script>";
    return "<title>sign-in</title>";
}

QStringList menuTexts(const QMenu* menu) {
    QStringList texts;
    for (const auto* action : menu->actions())
        texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

QAction* actionNamed(const QMenu* menu, const QString& text) {
    for (auto* action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

void say(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// The helper: the window in the tray, a pop-up-like window of its own closed meanwhile, then
// the tray's Quit; says what it saw and returns what the event loop returned.
int runQuitHelper(int argc, char** argv) {
    QApplication app(argc, argv);
    AppTray::setSystemTrayAvailableForTests(true);
    ComputerSettings settings(
        QDir(QString::fromLocal8Bit(argv[2])).filePath(QStringLiteral("settings.json")));
    settings.setKeepRunningInBackground(true);
    auto* window = MainWindow::start(new QWidget);
    AppTray tray(window, &settings);
    QObject::connect(window, &QObject::destroyed, [] { say(QStringLiteral("window gone")); });
    QTimer::singleShot(0, [window, &tray] {
        window->close();
        say(QStringLiteral("closed: visible=%1").arg(window->isVisible()));
        // The last window on screen closing while the window is hidden does not end the program.
        auto* other = new QWidget;
        other->setAttribute(Qt::WA_DeleteOnClose);
        other->show();
        other->close();
        QTimer::singleShot(200, [&tray] {
            say(QStringLiteral("still running"));
            tray.quitAction()->trigger();
        });
    });
    const int code = app.exec();
    say(QStringLiteral("event loop ended"));
    return code;
}

} // namespace

class TestTray : public QObject {
    Q_OBJECT

    QTemporaryDir m_folder;
    std::unique_ptr<LoopbackSite> m_site;
    std::unique_ptr<TestServices> m_services;
    std::unique_ptr<ComputerSettings> m_settings;
    QPointer<MainWindow> m_window;
    std::unique_ptr<AppTray> m_tray;
    QList<QPointer<WebEngineControl>> m_engines;
    QList<DesktopNotification> m_shown;

    QWebEnginePage* page() const { return m_engines.last() ? pageOf(*m_engines.last()) : nullptr; }

    QPointer<homePage> openDashboard() {
        QPointer<homePage> screen = new homePage(m_site->url("/orders"));
        m_window->pages()->push(screen);
        if (!QTest::qWaitFor(
                [&] {
                    return screen &&
                           screen->state()->loadingState() == WebControl::LoadingState::NavigationCompleted;
                },
                15000))
            return {};
        return screen;
    }

private slots:
    void initTestCase() {
        m_site = std::make_unique<LoopbackSite>(dashboardPage);
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_folder.filePath(QStringLiteral("config"))));
        BrowserEngine::setFactory([this]() -> std::unique_ptr<WebControl> {
            auto control = std::make_unique<WebEngineControl>(m_folder.filePath(QStringLiteral("web")));
            m_engines.append(control.get());
            return control;
        });
        setDesktopNotificationShower([this](const DesktopNotification& shown) { m_shown.append(shown); });
    }

    void init() {
        AppTray::setSystemTrayAvailableForTests(true);
        m_services = std::make_unique<TestServices>();
        m_services->settings().dashboardBaseUrl = m_site->url({});
        QFile::remove(m_folder.filePath(QStringLiteral("settings.json")));
        m_settings = std::make_unique<ComputerSettings>(m_folder.filePath(QStringLiteral("settings.json")));
        m_window = MainWindow::start(new QWidget);
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        m_tray = std::make_unique<AppTray>(m_window, m_settings.get());
        m_shown.clear();
    }

    void cleanup() {
        m_tray.reset();
        delete m_window;
        // Let the disposed controls and their pages go before the next test.
        QTest::qWait(50);
        m_settings.reset();
        m_services.reset();
        AppTray::setSystemTrayAvailableForTests(std::nullopt);
    }

    void cleanupTestCase() {
        BrowserEngine::setFactory({});
        setDesktopNotificationShower({});
        m_site.reset();
    }

    // With the setting on, closing hides the window: the dashboard, its page and its
    // notifications live on; the first close says so once; the tray's Open brings the window
    // back where it was, on the same page.
    void closingKeepsTheDashboardAndTheTrayBringsItBack() {
        m_tray->setKeepRunningInBackground(true);
        const auto screen = openDashboard();
        QVERIFY(screen);
        const QRect placeBefore = m_window->geometry();

        QVERIFY(!m_window->close());
        QVERIFY(m_window);
        QVERIFY(m_window->isHidden());
        QVERIFY(m_tray->icon()->isVisible());
        QCOMPARE(m_shown.size(), 1);
        QCOMPARE(m_shown.first().title, QStringLiteral("Merchant Desk"));
        QVERIFY2(m_shown.first().body.startsWith(QStringLiteral("Merchant Desk is still running")),
                 qPrintable(m_shown.first().body));
        QVERIFY(m_settings->stillRunningNoticeShown());

        // A notification of the page while hidden still arrives.
        evaluate(page(), QStringLiteral("notify()"));
        QTRY_COMPARE(m_shown.size(), 2);
        QCOMPARE(m_shown.last().title, QStringLiteral("New order"));

        m_tray->openAction()->trigger();
        QVERIFY(m_window->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        QCOMPARE(m_window->geometry(), placeBefore);
        QCOMPARE(m_window->pages()->topScreen(), screen.data());
        QCOMPARE(page()->url(), QUrl(m_site->url("/orders")));

        // Once per computer: a second close says nothing.
        QVERIFY(!m_window->close());
        QVERIFY(m_window->isHidden());
        QCOMPARE(m_shown.size(), 2);
        // The notification's click brings the window back too, and tells the page.
        m_shown.last().activate();
        QTRY_VERIFY(m_window->isVisible());
        QTRY_VERIFY(evaluate(page(), QStringLiteral("window.clicked")).toBool());
        QCOMPARE(m_window->pages()->topScreen(), screen.data());
    }

    // Without the setting, or without a tray to come back from, closing ends as it always did:
    // the window goes (and with it the program).
    void closingWithoutSettingOrTrayClosesTheWindow_data() {
        QTest::addColumn<bool>("settingOn");
        QTest::addColumn<bool>("trayAvailable");
        QTest::newRow("setting off") << false << true;
        QTest::newRow("no tray on the desktop") << true << false;
    }

    void closingWithoutSettingOrTrayClosesTheWindow() {
        QFETCH(bool, settingOn);
        QFETCH(bool, trayAvailable);
        m_tray->setKeepRunningInBackground(settingOn);
        AppTray::setSystemTrayAvailableForTests(trayAvailable);
        m_window->setAttribute(Qt::WA_DeleteOnClose);
        QVERIFY(m_window->close());
        QTRY_VERIFY(!m_window);
        QVERIFY(m_shown.isEmpty());
    }

    // The menu: Open, About, then any entry another part adds, above Quit.
    void menuHoldsOpenAboutAndAddedEntriesAboveQuit() {
        QCOMPARE(menuTexts(m_tray->menu()),
                 (QStringList{"Open Merchant Desk", "-", "About Merchant Desk", "-", "Quit"}));
        QAction update(QStringLiteral("Update to 2.0"));
        m_tray->addEntryAboveQuit(&update);
        QCOMPARE(menuTexts(m_tray->menu()), (QStringList{"Open Merchant Desk", "-", "About Merchant Desk",
                                                         "-", "Update to 2.0", "Quit"}));

        // About from the tray shows the window with the dialog over it.
        m_tray->setKeepRunningInBackground(true);
        QVERIFY(!m_window->close());
        actionNamed(m_tray->menu(), QStringLiteral("About Merchant Desk"))->trigger();
        QVERIFY(m_window->isVisible());
        const auto labels = m_window->findChildren<QLabel*>();
        QVERIFY(std::any_of(labels.begin(), labels.end(), [](const QLabel* label) {
            return label->text() == QStringLiteral("About Merchant Desk");
        }));
    }

    // The setting and the notice's mark are the computer's: the next run finds them, and the
    // merchant's store (which each sign-in clears) holds neither.
    void settingsLastFromOneRunToTheNext() {
        const QString file = m_folder.filePath(QStringLiteral("next-run.json"));
        QFile::remove(file);
        {
            ComputerSettings settings(file);
            QVERIFY(!settings.keepRunningInBackground());
            QVERIFY(!settings.stillRunningNoticeShown());
            QSignalSpy changes(&settings, &ComputerSettings::keepRunningInBackgroundChanged);
            settings.setKeepRunningInBackground(true);
            settings.setKeepRunningInBackground(true);
            QCOMPARE(changes.size(), 1);
            settings.setStillRunningNoticeShown();
            QVERIFY(QCoro::waitFor(settings.written()));
        }
        ComputerSettings nextRun(file);
        QVERIFY(nextRun.keepRunningInBackground());
        QVERIFY(nextRun.stillRunningNoticeShown());
        QVERIFY(!m_services->store()->value(ComputerSettings::keepRunningKey));
    }

    void unreadCountInTitle_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("count");
        QTest::newRow("count") << "(3) Orders" << 3;
        QTest::newRow("two digits") << "(12) Orders" << 12;
        QTest::newRow("capped") << "(99+) Orders" << 99;
        QTest::newRow("none") << "Orders" << 0;
        QTest::newRow("not leading") << "Orders (3)" << 0;
        QTest::newRow("not a number") << "(new) Orders" << 0;
        QTest::newRow("empty") << "" << 0;
    }

    void unreadCountInTitle() {
        QFETCH(QString, title);
        QFETCH(int, count);
        QCOMPARE(AppTray::unreadCountInTitle(title), count);
    }

    // The dashboard's page title reaches the tray's tooltip, follows it, and goes with the
    // dashboard.
    void dashboardTitleGivesTheTooltipItsCount() {
        QCOMPARE(m_tray->icon()->toolTip(), QStringLiteral("Merchant Desk"));
        auto screen = openDashboard();
        QVERIFY(screen);
        QTRY_COMPARE(m_tray->icon()->toolTip(), QStringLiteral("Merchant Desk – 3 unread"));
        evaluate(page(), QStringLiteral("document.title = '(5) Orders'"));
        QTRY_COMPARE(m_tray->unreadCount(), 5);
        evaluate(page(), QStringLiteral("document.title = 'Orders'"));
        QTRY_COMPARE(m_tray->icon()->toolTip(), QStringLiteral("Merchant Desk"));
        evaluate(page(), QStringLiteral("document.title = '(2) Orders'"));
        QTRY_COMPARE(m_tray->unreadCount(), 2);
        m_window->pages()->pushReplacingAll(new QWidget);
        QTRY_COMPARE(m_tray->unreadCount(), 0);
    }

    // Both menus carry the computer's settings; each shows the setting as it is when it opens.
    void menusCarryTheComputersSettings() {
        auto* profiles = new UserProfiles;
        m_window->pages()->push(profiles);
        QCOMPARE(menuTexts(profiles->moreMenu()),
                 (QStringList{"Keep running in the background", "Start with the computer", "-",
                              "About Merchant Desk"}));
        m_settings->setKeepRunningInBackground(true);
        emit profiles->moreMenu()->aboutToShow();
        auto* keepRunning =
            actionNamed(profiles->moreMenu(), QStringLiteral("Keep running in the background"));
        QVERIFY(keepRunning->isEnabled());
        QVERIFY(keepRunning->isChecked());
        keepRunning->trigger();
        QVERIFY(!m_settings->keepRunningInBackground());

        // Where the desktop shows no tray icons, it cannot be turned on.
        AppTray::setSystemTrayAvailableForTests(false);
        emit profiles->moreMenu()->aboutToShow();
        QVERIFY(!keepRunning->isEnabled());

#ifndef Q_OS_WIN
        // On Windows the entry is a value of the Run key (tst_runatlogon, under wine).
        auto* start = actionNamed(profiles->moreMenu(), QStringLiteral("Start with the computer"));
        emit profiles->moreMenu()->aboutToShow();
        QVERIFY(!start->isChecked());
        start->trigger();
        QVERIFY(QFileInfo::exists(startwithcomputer::entryFile()));
        emit profiles->moreMenu()->aboutToShow();
        QVERIFY(start->isChecked());
        start->trigger();
        QVERIFY(!QFileInfo::exists(startwithcomputer::entryFile()));
#endif

        const auto screen = openDashboard();
        QVERIFY(screen);
        const QStringList dashboardMenu = menuTexts(screen->pageMenu());
        const int keepRunningAt = dashboardMenu.indexOf(QStringLiteral("Keep running in the background"));
        QVERIFY2(dashboardMenu.indexOf(QStringLiteral("Notifications")) < keepRunningAt,
                 qPrintable(dashboardMenu.join(", ")));
        QCOMPARE(dashboardMenu.value(keepRunningAt + 1), QStringLiteral("Start with the computer"));
        QVERIFY2(keepRunningAt < dashboardMenu.indexOf(QStringLiteral("About Merchant Desk")),
                 qPrintable(dashboardMenu.join(", ")));
    }

    // The autostart entry: written with the program's path and the start in the background,
    // quoted as desktop entries want, and removed again.
    void startWithTheComputerWritesAndRemovesTheEntry() {
#ifdef Q_OS_WIN
        QSKIP("On Windows the entry is a value of the Run key (tst_runatlogon, under wine)");
#endif
        const QString program = QStringLiteral("/opt/Merchant Desk/bin/merchant-desk");
        const QString file = startwithcomputer::entryFile();
        QCOMPARE(file, m_folder.filePath(QStringLiteral("config/autostart/merchant-desk.desktop")));
        QVERIFY(!startwithcomputer::isOn());
        QVERIFY(startwithcomputer::turnOn(program));
        QVERIFY(startwithcomputer::isOn());
        QFile entry(file);
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(entry.readAll()).split(u'\n');
        QCOMPARE(lines.first(), QStringLiteral("[Desktop Entry]"));
        QVERIFY(lines.contains(QStringLiteral("Type=Application")));
        QVERIFY(lines.contains(QStringLiteral("Exec=\"/opt/Merchant Desk/bin/merchant-desk\" --background")));
        // Written again, it replaces the old one.
        QVERIFY(startwithcomputer::turnOn(QStringLiteral("/usr/bin/merchant-desk")));
        entry.close();
        QVERIFY(entry.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(entry.readAll())
                    .contains(QStringLiteral("\nExec=/usr/bin/merchant-desk --background\n")));
        QVERIFY(startwithcomputer::turnOff());
        QVERIFY(!QFileInfo::exists(file));
        QVERIFY(!startwithcomputer::isOn());
        // Off when already off is no failure.
        QVERIFY(startwithcomputer::turnOff());
    }

    void execValueQuotesAsDesktopEntriesSay_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << "/usr/bin/merchant-desk"
                               << "/usr/bin/merchant-desk --background";
        QTest::newRow("space") << "/home/ann/My Apps/md"
                               << "\"/home/ann/My Apps/md\" --background";
        // In quotes a dollar sign, a backquote, a double quote and a backslash take a backslash,
        // and the value's own escaping then doubles every backslash.
        QTest::newRow("dollar") << "/opt/$md/md"
                                << "\"/opt/\\\\$md/md\" --background";
        QTest::newRow("quote") << "/opt/a\"b/md"
                               << "\"/opt/a\\\\\"b/md\" --background";
        QTest::newRow("backslash") << "/opt/a\\b/md"
                                   << "\"/opt/a\\\\\\\\b/md\" --background";
        QTest::newRow("single quote") << "/opt/ann's/md"
                                      << "\"/opt/ann's/md\" --background";
        // A percent sign would start a field code.
        QTest::newRow("percent") << "/opt/100%/md"
                                 << "/opt/100%%/md --background";
        QTest::newRow("non-ASCII") << "/opt/Müller/md"
                                   << "/opt/Müller/md --background";
    }

    void execValueQuotesAsDesktopEntriesSay() {
        QFETCH(QString, program);
        QFETCH(QString, exec);
        QCOMPARE(startwithcomputer::execValue({program, startwithcomputer::hiddenStartArgument}), exec);
    }

    // The argument counts however it comes, and nothing else does.
    void hiddenStartArgument_data() {
        QTest::addColumn<QByteArrayList>("arguments");
        QTest::addColumn<bool>("hidden");
        QTest::newRow("none") << QByteArrayList{"merchant-desk"} << false;
        QTest::newRow("alone") << QByteArrayList{"merchant-desk", "--background"} << true;
        QTest::newRow("among others") << QByteArrayList{"merchant-desk", "--x", "--background"} << true;
        QTest::newRow("the program's own name") << QByteArrayList{"--background"} << false;
        QTest::newRow("a prefix") << QByteArrayList{"merchant-desk", "--backgroundx"} << false;
    }

    void hiddenStartArgument() {
        QFETCH(QByteArrayList, arguments);
        QFETCH(bool, hidden);
        QList<const char*> argv;
        for (const auto& argument : arguments)
            argv.append(argument.constData());
        QCOMPARE(startwithcomputer::startsHidden(int(argv.size()), argv.data()), hidden);
    }

    // Quit from the tray ends the program while its window is hidden, where the last window on
    // screen closing does not.
    void quitFromTheTrayEndsTheProgram() {
        QTemporaryDir folder;
        Copy helper(QCoreApplication::applicationFilePath(), {quitHelperFlag, folder.path()});
        QTRY_VERIFY_WITH_TIMEOUT(helper.hasEnded(), 60000);
        QCOMPARE(helper.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(helper.process().exitCode(), 0);
        const QStringList steps{"closed: visible=0", "still running", "Quit from the tray", "window gone",
                                "event loop ended"};
        QStringList seen = helper.output().split(u'\n');
        seen.removeIf([&steps](const QString& line) { return !steps.contains(line); });
        QCOMPARE(seen, steps);
    }

    // The real program started with the computer where the desktop shows no tray icons (the
    // test display): it says so and shows its window instead of hiding it for good.
    void realProgramStartedInTheBackgroundWithoutATrayShowsItsWindow() {
        if (QSystemTrayIcon::isSystemTrayAvailable())
            QSKIP("This desktop shows tray icons (tray_real_desktop runs the program on one)");
        QTemporaryDir home;
        auto environment = QProcessEnvironment::systemEnvironment();
        for (const char* variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
            const QString folder = QDir(home.path()).filePath(QString::fromLatin1(variable));
            QVERIFY(QDir().mkpath(folder));
            environment.insert(QString::fromLatin1(variable), folder);
        }
        environment.insert(QStringLiteral("MD_NO_ENGINE_WARMUP"), QStringLiteral("1"));
        Copy app(QStringLiteral(MD_APP), {startwithcomputer::hiddenStartArgument}, environment);
        const QString line = QStringLiteral(
            "Started in the background, but the desktop shows no tray icons: the window shows");
        QTRY_VERIFY2_WITH_TIMEOUT(app.said(line) || app.hasEnded(), qPrintable(app.output()), 60000);
        QVERIFY2(app.said(line), qPrintable(app.output()));
        QVERIFY(!app.hasEnded());
    }
};

int main(int argc, char* argv[]) {
    if (argc >= 3 && qstrcmp(argv[1], quitHelperFlag) == 0)
        return runQuitHelper(argc, argv);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    configureWebEngineProcess();
    QApplication app(argc, argv);
    MainWindow::applyRootSettings();
    TestTray test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_tray.moc"
