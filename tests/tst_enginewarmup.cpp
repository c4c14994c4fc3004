// The browser engine's warm-up on the first screen, with the engine's library in reach (the
// program links it) and, built with MD_ENGINE_UNLOADABLE, out of reach (the program links
// only the screens and nothing named md_browser lies beside it).
#include "TestSupport.h"
#include "ui/Controllers/PageStack.h"
#include "ui/MainWindow.h"
#include "ui/Screens/Form.h"
#include "ui/Screens/HomePage.h"
#include "ui/Screens/UsersProfiles.h"
#include "ui/platform/BrowserEngine.h"
#include "ui/platform/EngineProcess.h"
#include "ui/platform/EngineWarmUp.h"
#include "ui/platform/FirstScreen.h"
#include "webcontrol/WebControl.h"

#ifndef MD_ENGINE_UNLOADABLE
#include "FakeWindowsFacts.h"
#include "HttpTestServer.h"
#include "LoopbackSite.h"
#include "browser/WebEngineControl.h"
#include "browser/WebProfiles.h"
#include "core/Controllers/TextControllers.h"
#include "core/platform/DeviceIdentity.h"
#include "core/platform/WebDataLocation.h"
#endif

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#ifndef MD_ENGINE_UNLOADABLE
#include <QWebEngineHistory>
#include <QWebEngineView>
#endif

using namespace testsupport;

namespace {

// Records the warm-up's state when the watched widget paints for the first time.
class FirstPaintWatch : public QObject {
public:
    explicit FirstPaintWatch(QWidget* widget) { widget->installEventFilter(this); }
    std::optional<EngineWarmUp::State> stateAtFirstPaint;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !stateAtFirstPaint)
            stateAtFirstPaint = EngineWarmUp::instance().state();
        return false;
    }
};

Route* topDialog(const PageStack* stack) {
    auto* top = stack->top();
    return top && top->kind() == Route::Kind::Dialog ? top : nullptr;
}

} // namespace

#ifndef MD_ENGINE_UNLOADABLE
// The app's services on loopback for as long as it lives: a reachable probe target, the
// computer's facts, the backend and the dashboards' site.
class ServicesOnLoopback {
public:
    ServicesOnLoopback(TestServices& services, const HttpTestServer& backend, const LoopbackSite& site) {
        services.setProbeTargets({m_internet.target()});
        AppServices::instance().deviceFacts = &m_facts;
        resetDeviceIdentity();
        services.settings().apiBaseUrl = backend.baseUrl();
        services.settings().dashboardBaseUrl = site.url({});
    }
    ~ServicesOnLoopback() {
        AppServices::instance().deviceFacts = nullptr;
        resetDeviceIdentity();
    }
    ServicesOnLoopback(ServicesOnLoopback&&) = delete;

private:
    AcceptingTarget m_internet;
    FakeWindowsFacts m_facts;
};

// Waits in an event loop of its own, which blocks between events as the program's does.
bool waitInEventLoop(const std::function<bool()>& done, int timeout) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(10);
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}
#endif

class TestEngineWarmUp : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServices> m_services;
    std::unique_ptr<MainWindow> m_window;
    QPointer<merchantForm> m_form;

    // The login screen with the warm-up over, as startsAfterTheFirstFrame leaves it: made here
    // when that test has not run first (a test run on its own).
    bool loginScreenWarmedUp() {
        if (m_window)
            return true;
        auto& warmUp = EngineWarmUp::instance();
        connect(&FirstScreen::instance(), &FirstScreen::settled, &warmUp, &EngineWarmUp::start,
                Qt::UniqueConnection);
        QSignalSpy finished(&warmUp, &EngineWarmUp::finished);
        m_window = std::make_unique<MainWindow>();
        m_form = new merchantForm;
        m_window->pages()->push(m_form);
        m_window->show();
        // Once per run: a warm-up that has run already says nothing again.
        const bool over =
            warmUp.state() == EngineWarmUp::State::Prepared || warmUp.state() == EngineWarmUp::State::Failed;
        return QTest::qWaitForWindowExposed(m_window.get()) &&
               (over || finished.wait(30000) || !finished.isEmpty());
    }

private slots:
    void initTestCase() {
        m_services = std::make_unique<TestServices>();
        QCOMPARE(EngineWarmUp::instance().state(), EngineWarmUp::State::Off);
    }

    void cleanupTestCase() {
        m_window.reset();
        m_services.reset();
    }

    // The login screen's first frame goes out before any of the engine is touched; the
    // warm-up follows without a page or anything the merchant sees.
    void startsAfterTheFirstFrame() {
        auto& warmUp = EngineWarmUp::instance();
        // As the program has it: the warm-up listens for the first screen to settle.
        connect(&FirstScreen::instance(), &FirstScreen::settled, &warmUp, &EngineWarmUp::start);
        QSignalSpy finished(&warmUp, &EngineWarmUp::finished);
        DiagnosticCapture diagnostics;
        m_window = std::make_unique<MainWindow>();
        m_form = new merchantForm;
        FirstPaintWatch watch(m_form);
        m_window->pages()->push(m_form);
        // Made but not yet drawn: the screen is not on a shown window.
        QTest::qWait(100);
        QCOMPARE(warmUp.state(), EngineWarmUp::State::Off);

        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QTRY_VERIFY(watch.stateAtFirstPaint.has_value());
        QVERIFY(*watch.stateAtFirstPaint != EngineWarmUp::State::Prepared &&
                *watch.stateAtFirstPaint != EngineWarmUp::State::Failed);
        // While the merchant types, the engine's start, which holds the UI thread, waits: it may
        // come only once no key has come for the quiet span. A busy machine can stall this loop
        // that long; from then on the start is rightful and the typing ends.
        QElapsedTimer typing;
        QElapsedTimer sinceKey;
        typing.start();
        while (typing.elapsed() < 2 * EngineWarmUp::quietSpan.count()) {
            QTest::keyClick(m_form, Qt::Key_A);
            sinceKey.start();
            QTest::qWait(EngineWarmUp::quietSpan.count() / 4);
            if (sinceKey.elapsed() >= EngineWarmUp::quietSpan.count())
                break;
            QVERIFY(finished.isEmpty());
        }
        QVERIFY(finished.wait(30000) || !finished.isEmpty());
#ifdef MD_ENGINE_UNLOADABLE
        QCOMPARE(finished.first().first().toBool(), false);
        QCOMPARE(warmUp.state(), EngineWarmUp::State::Failed);
#else
        QCOMPARE(finished.first().first().toBool(), true);
        QCOMPARE(warmUp.state(), EngineWarmUp::State::Prepared);
        // What the login screen asked for before the warm-up had started follows it: the
        // sign-in's dashboard made ready.
        QVERIFY(waitInEventLoop([] { return BrowserEngine::hasPreparedSignInControl(); }, 15000));
#endif
        // Nothing shows for it, not even a diagnostic line: the login screen is still on top,
        // alone.
        QVERIFY2(diagnostics.lines().isEmpty(), qPrintable(diagnostics.lines().join(u'\n')));
        QCOMPARE(m_window->pages()->top()->content(), m_form.data());
        QVERIFY(!topDialog(m_window->pages()));

        // Once per run: a later screen starts nothing more.
        MainWindow other;
        other.pages()->push(new merchantForm);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        QTest::qWait(100);
        QCOMPARE(finished.size(), 1);
    }

#ifdef MD_ENGINE_UNLOADABLE
    // As without the warm-up: the dashboard says why it has no browser.
    void dashboardAfterAFailedWarmUpShowsTheError() {
        QVERIFY(loginScreenWarmedUp());
        DiagnosticCapture diagnostics;
        m_window->pages()->push(new homePage(m_services->settings().dashboardBaseUrl + "/desktoplogin?lc-1"));
        QTRY_VERIFY(topDialog(m_window->pages()));
        auto* dialog = topDialog(m_window->pages());
        QCOMPARE(dialog->accessibleName(), QStringLiteral("Error"));
        auto* code = dialog->findChild<QLabel*>(QStringLiteral("errorCode"));
        QVERIFY(code);
        QCOMPARE(code->text(), QStringLiteral("Code: WebEngineUnavailable"));
        QVERIFY(diagnostics.contains(QStringLiteral("The browser engine could not be loaded")));
    }
#else
    // The prepared engine serves the first dashboard: its page loads.
    void dashboardAfterTheWarmUpLoads() {
        QVERIFY(loginScreenWarmedUp());
        LoopbackSite site([](const QString&, int) { return QStringLiteral("<p>Dashboard</p>"); });
        m_services->settings().dashboardBaseUrl = site.url({});
        QPointer<homePage> screen = new homePage(site.url("/desktoplogin?lc-1"));
        m_window->pages()->push(screen);
        QTRY_VERIFY_WITH_TIMEOUT(screen && screen->state()->loadingState() ==
                                               WebControl::LoadingState::NavigationCompleted,
                                 15000);
        QCOMPARE(site.hits("/desktoplogin"), 1);
        QVERIFY(qobject_cast<WebEngineControl*>(screen->state()->webControl()));
        QVERIFY(!topDialog(m_window->pages()));
        m_window.reset();
        // Let the dashboard's page go before its profile.
        QTest::qWait(100);
    }

    // Once the engine has started, the profiles screen makes its first card's dashboard ready
    // (profile, page and renderer) for the click to take; anything else releases it.
    void firstCardsDashboardIsMadeReadyForItsClick_data() {
        QTest::addColumn<QString>("then");
        QTest::newRow("first card opened") << "lc-1";
        QTest::newRow("another card opened") << "lc-2";
        QTest::newRow("screen left") << "";
    }
    void firstCardsDashboardIsMadeReadyForItsClick() {
        QFETCH(QString, then);
        QVERIFY(loginScreenWarmedUp());
        LoopbackSite site([](const QString&, int) { return QStringLiteral("<p>Dashboard</p>"); });
        HttpTestServer backend;
        backend.setHandler([](const RecordedRequest&) {
            QJsonArray list;
            for (const auto* code : {"lc-1", "lc-2"})
                list.append(QJsonObject{{"LoginName", code},
                                        {"windows", "Windows 10 Pro"},
                                        {"datetime", "2026-01-01 09:00"},
                                        {"linkCode", code}});
            return HttpTestServer::response(
                200, QJsonDocument(QJsonObject{{"code", "200"}, {"message", list}}).toJson());
        });
        const ServicesOnLoopback loopback(*m_services, backend, site);
        const auto first = site.url("/desktoplogin?lc-1");
        const auto firstKey = webdata::storageKeyForLink(first);

        QPointer<UserProfiles> profiles = new UserProfiles;
        m_window->pages()->pushReplacingAll(profiles);
        QTRY_COMPARE_WITH_TIMEOUT(profiles->state()->profiles().size(), 2, 15000);
        // Made when the event loop is idle, as the program's loop is; a test's wait never idles.
        QVERIFY(waitInEventLoop([&] { return BrowserEngine::hasPreparedFor(first); }, 15000));
        const auto* prepared = BrowserEngine::preparedControl();
        QVERIFY(WebProfiles::standard().isInUse(firstKey));
        // Its empty page is nothing the site sees.
        QCOMPARE(site.hits("/desktoplogin"), 0);

        if (then.isEmpty()) {
            m_window->pages()->pushReplacingAll(new merchantForm);
            QTRY_VERIFY(!profiles);
            QVERIFY(!BrowserEngine::hasPreparedFor(first));
            QTRY_VERIFY(!WebProfiles::standard().isInUse(firstKey));
            return;
        }
        const auto entry = std::find_if(
            profiles->state()->profiles().cbegin(), profiles->state()->profiles().cend(),
            [&](const ProfileEntry& e) { return e.linkCodeText() && *e.linkCodeText() == then; });
        QVERIFY(entry != profiles->state()->profiles().cend());
        profiles->state()->openProfile(*entry);
        QTRY_VERIFY(m_window->pages()->top() && qobject_cast<homePage*>(m_window->pages()->top()->content()));
        QPointer<homePage> screen = qobject_cast<homePage*>(m_window->pages()->top()->content());
        QTRY_VERIFY_WITH_TIMEOUT(screen && screen->state()->loadingState() ==
                                               WebControl::LoadingState::NavigationCompleted,
                                 15000);
        QCOMPARE(site.hits("/desktoplogin"), 1);
        QCOMPARE(BrowserEngine::preparedControl(), nullptr);
        auto* view = screen->state()->webControl()->view()->findChild<QWebEngineView*>();
        QVERIFY(view);
        QVERIFY(view->url().toString().endsWith(then));
        if (then == u"lc-1") {
            QCOMPARE(screen->state()->webControl(), prepared);
            // The empty page it started on is not a page to go back to.
            QTRY_VERIFY(!view->history()->canGoBack());
            QCOMPARE(view->history()->count(), 1);
        } else {
            QVERIFY(screen->state()->webControl() != prepared);
            QTRY_VERIFY(!WebProfiles::standard().isInUse(firstKey));
        }
    }

    // While the merchant types, the login screen makes a dashboard ready on a web profile of
    // a provisional name; the reply's dashboard takes it when its profile has nothing yet,
    // and its folders stay that profile's. Anything else releases it with its folders.
    void signInsDashboardIsMadeReadyWhileTyping_data() {
        QTest::addColumn<QString>("linkCode");
        QTest::addColumn<bool>("hasData");
        QTest::addColumn<bool>("toProfiles");
        QTest::newRow("new profile") << "lc-new" << false << false;
        QTest::newRow("profile with settings kept") << "lc-kept" << true << false;
        QTest::newRow("reply opens the profiles screen") << "lc-list" << false << true;
    }
    void signInsDashboardIsMadeReadyWhileTyping() {
        QFETCH(QString, linkCode);
        QFETCH(bool, hasData);
        QFETCH(bool, toProfiles);
        QVERIFY(loginScreenWarmedUp());
        LoopbackSite site([](const QString&, int) { return QStringLiteral("<p>Dashboard</p>"); });
        const auto link = site.url("/desktoplogin?" + linkCode);
        HttpTestServer backend;
        backend.setHandler([&](const RecordedRequest& request) {
            if (request.target == "/ip")
                return HttpTestServer::response(200, "203.0.113.7", QByteArray("text/plain"));
            if (request.target == "/service/api/desktop")
                return HttpTestServer::response(200, QJsonDocument(QJsonObject{{"code", "200"},
                                                                               {"message", "Signed in"},
                                                                               {"pageId", toProfiles ? 1 : 0},
                                                                               {"link", link}})
                                                         .toJson());
            return HttpTestServer::response(200, "{\"code\":\"200\",\"message\":[]}");
        });
        const ServicesOnLoopback loopback(*m_services, backend, site);
        const auto forgetTyping = qScopeGuard([] { TextControllers::clearAll(); });
        m_services->settings().publicIpServiceUrl = backend.url(QStringLiteral("/ip"));
        auto& profiles = WebProfiles::standard();
        const auto key = webdata::storageKeyForLink(link);
        if (hasData)
            QVERIFY(profiles.setPreference(key, QStringLiteral("zoom"), 110));

        m_form = new merchantForm;
        m_window->pages()->pushReplacingAll(m_form);
        // Made when the event loop is idle, as the program's loop is; a test's wait never idles.
        QVERIFY(waitInEventLoop([] { return BrowserEngine::hasPreparedSignInControl(); }, 15000));
        const auto* prepared = BrowserEngine::preparedControl();
        const auto provisional = prepared->storageKey();
        QVERIFY(webdata::isProvisionalStorageKey(provisional));
        const auto provisionalFolder = profiles.storageFolder(provisional);
        QVERIFY(QFileInfo::exists(provisionalFolder));
        QCOMPARE(site.hits("/desktoplogin"), 0);

        TextControllers::merchantID().setText(QStringLiteral("M-1"));
        TextControllers::merchantKey().setText(QStringLiteral("mk"));
        TextControllers::contentKey().setText(QStringLiteral("ck"));
        TextControllers::mobile().setText(QStringLiteral("555"));
        m_form->state()->end();
        QTRY_VERIFY_WITH_TIMEOUT(m_window->pages()->topScreen() != m_form, 15000);
        if (toProfiles) {
            QVERIFY(qobject_cast<UserProfiles*>(m_window->pages()->topScreen()));
            QTRY_COMPARE(BrowserEngine::preparedControl(), nullptr);
            QTRY_VERIFY(!QFileInfo::exists(provisionalFolder));
            return;
        }
        QPointer<homePage> screen = qobject_cast<homePage*>(m_window->pages()->topScreen());
        QVERIFY(screen);
        QTRY_VERIFY_WITH_TIMEOUT(screen && screen->state()->loadingState() ==
                                               WebControl::LoadingState::NavigationCompleted,
                                 15000);
        QCOMPARE(site.hits("/desktoplogin"), 1);
        QCOMPARE(BrowserEngine::preparedControl(), nullptr);
        const auto* control = screen->state()->webControl();
        QCOMPARE(control->storageKey(), key);
        if (hasData) {
            // The profile's own folders, with its settings; the provisional one goes.
            QVERIFY(control != prepared);
            QCOMPARE(profiles.storageFolder(key), webdata::folderFor(webdata::defaultStorageRoot(), key));
            QCOMPARE(profiles.preference(key, QStringLiteral("zoom")).toInt(), 110);
            QTRY_VERIFY(!QFileInfo::exists(provisionalFolder));
            return;
        }
        QCOMPARE(control, prepared);
        QVERIFY(WebProfiles::standard().isInUse(key));
        QVERIFY(!WebProfiles::standard().isInUse(provisional));
        // Until the next start, the profile's folders keep the provisional name.
        QCOMPARE(profiles.storageFolder(key), provisionalFolder);
        QVERIFY(!QFileInfo::exists(webdata::folderFor(webdata::defaultStorageRoot(), key)));
        auto* view = control->view()->findChild<QWebEngineView*>();
        QVERIFY(view);
        QTRY_VERIFY(!view->history()->canGoBack());
        // A setting of the profile is the key's, and goes with its removal.
        QVERIFY(profiles.setPreference(key, QStringLiteral("zoom"), 125));
        QVERIFY(QFileInfo::exists(webdata::preferencesFileFor(webdata::defaultStorageRoot(), key)));
        m_window->pages()->pushReplacingAll(m_form = new merchantForm);
        BrowserEngine::removeWebData(linkCode);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(provisionalFolder), 15000);
        QVERIFY(!QFileInfo::exists(webdata::preferencesFileFor(webdata::defaultStorageRoot(), key)));
        QCOMPARE(profiles.storageFolder(key), webdata::folderFor(webdata::defaultStorageRoot(), key));
    }
#endif
};

#ifdef MD_ENGINE_UNLOADABLE
int main(int argc, char* argv[]) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    configureWebEngineProcess();
    QApplication app(argc, argv);
    MainWindow::applyRootSettings();
    TestEngineWarmUp test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#else
#include "BrowserTestMain.h"
MD_BROWSER_TEST_MAIN(TestEngineWarmUp)
#endif

#include "tst_enginewarmup.moc"
