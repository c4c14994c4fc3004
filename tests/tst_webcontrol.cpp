/*
 * Drives the real web engine control against a small loopback site and checks what it reports:
 * addresses, loading states, full screen, permissions, pop-ups, errors and disposal. One browser
 * fixture is shared by the tests in turn; a spy on its loading states is cleared before a
 * navigation and then waited on, so the order of clearing, acting and waiting matters throughout.
 * The program also has a second role: started with "--visit", it opens one address and quits,
 * which lets a test check that cookies survive from one process to the next.
 */
#include "BrowserFixture.h"
#include "ControlParts.h"
#include "FakeWebControl.h"
#include "LoopbackSite.h"
#include "PageScript.h"
#include "TestSupport.h"
#include "browser/DashboardWorkspace.h"
#include "browser/PopupWindows.h"
#include "browser/WebEngineControl.h"
#include "core/AppServices.h"
#include "core/platform/WebDataLocation.h"
#include "ui/platform/BrowserEngine.h"
#include "ui/platform/EngineProcess.h"

#include <QApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <atomic>
#include <mutex>
#include <thread>

#include <signal.h>

using namespace testsupport;
using LoadingState = WebControl::LoadingState;

namespace {

// The dashboard site: "/slow" takes a second, "/count" names how often it was asked for.
QString sitePage(const QString& path, int hit) {
    // A "%1" in a page is replaced by the hit number, so the second answer for "/count" has the
    // title "count 2".
    static const QHash<QString, QString> pages{
        {"/first", "<title>first</title><a id='next' href='/second'>next</a>"},
        {"/second", "<title>second</title>"},
        {"/slow", "<title>slow</title>"},
        {"/count", "<title>count %1</title>"},
        {"/fullscreen", "<title>fullscreen</title><body style='margin:0'><div id='box' "
                        "style='position:fixed;left:0;top:0;width:300px;height:300px;background:red' "
                        "onclick='this.requestFullscreen()'></div></body>"},
        {"/opener",
         "<title>opener</title><script>document.cookie = 'session=abc; path=/';</script>"
         "<body style='margin:0'><button id='open' style='width:300px;height:100px' "
         "onclick=\"window.open('/popup', '_blank', 'width=400,height=300'); window.clicked = true\">open"
         "</button></body>"},
        {"/popup", "<title>popup</title>"},
        {"/remember", "<title>remember</title><script>document.cookie = 'remember=me; max-age=3600; "
                      "path=/';</script>"},
        {"/secret", "<title>secret</title>"},
        {"/permissions", "<title>permissions</title>"},
    };
    if (path == "/slow")
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    // An unknown path gets a blank page rather than an error, so its navigation still completes.
    auto body = pages.value(path, "<title>blank</title>");
    // QString::arg() warns when the text has no place marker, so it is called just for pages that
    // have one.
    return body.contains("%1") ? body.arg(hit) : body;
}

class WebServer : public LoopbackSite {
public:
    // With TLS on, the site shows a certificate that the control is expected to refuse.
    explicit WebServer(bool tls = false)
        : LoopbackSite(sitePage, tls) {}
};

// Waits for the page to finish loading and to draw, so that clicks land on its content.
bool waitForNavigationCompleted(QSignalSpy& states, int timeout = 10000) {
    // Looks at the last recorded state only. The caller has to clear the spy before it starts a
    // navigation, or the completion of the previous page would end the wait at once.
    return QTest::qWaitFor(
        [&] {
            return !states.isEmpty() &&
                   states.last().first().value<LoadingState>() == LoadingState::NavigationCompleted;
        },
        timeout);
}

// Keeps order and repeats, so a test can compare the exact sequence of states.
QList<LoadingState> statesOf(const QSignalSpy& spy) {
    QList<LoadingState> states;
    for (const auto& arguments : spy)
        states.append(arguments.first().value<LoadingState>());
    return states;
}

} // namespace

class TestWebControl : public QObject {
    Q_OBJECT
    std::unique_ptr<WebServer> server;
    BrowserFixture browser;
    // The fixture's control and its loading states, while it has one.
    WebEngineControl* control = nullptr;
    // Belongs to the fixture, like the control; init() takes both pointers anew whenever it starts
    // the fixture.
    QSignalSpy* states = nullptr;

    QWebEnginePage* page() const { return browser.page(); }

    // Opens an address and waits for it to finish. False means that the control returned an error
    // or that the page did not complete in time.
    bool load(const QString& url) {
        states->clear();
        // The control's steps return an optional error, so a filled result is the failure.
        if (QCoro::waitFor(control->loadUrl(url)))
            return false;
        return waitForNavigationCompleted(*states);
    }

private slots:
    // One control serves the tests in turn, which spares a renderer start for each; a
    // test that disposes it gets a new one for the next. The site is the dashboard's.
    void initTestCase() {
        server = std::make_unique<WebServer>();
        // Makes the loopback site the dashboard's own origin, on which the granted notifications
        // in the permission test depend.
        AppServices::instance().settings.dashboardBaseUrl = server->url({});
    }

    // The request log starts empty for each test, so exact hit counts hold whatever ran before.
    void init() {
        server->forgetRequests();
        if (!browser.isStarted()) {
            QVERIFY(browser.start(QSize(800, 600)));
            control = browser.control();
            states = &browser.states();
        }
    }

    // The browser goes first, while the site its page came from still exists.
    void cleanupTestCase() {
        browser.stop();
        server.reset();
    }

    void reportsEachAddressThePageMovesTo() {
        QSignalSpy urls(control, &WebControl::urlChanged);
        QVERIFY(load(server->url("/first")));
        // Without this the completion of "/first" would satisfy the wait below before the click
        // had led anywhere.
        states->clear();
        evaluate(page(), "document.getElementById('next').click()");
        QVERIFY(waitForNavigationCompleted(*states));
        // Polled, so the test does not depend on whether the address or the loading state is
        // reported first.
        QTRY_COMPARE(urls.last().first().toString(), server->url("/second"));
        QCOMPARE(urls.first().first().toString(), server->url("/first"));
    }

    void loadingStateFollowsASlowPage() {
        QElapsedTimer clock;
        clock.start();
        QVERIFY(load(server->url("/slow")));
        // The site holds the answer back for 1000 ms; the bound of 900 leaves room for coarse
        // timers while still ruling out an early completion.
        QVERIFY(clock.elapsed() >= 900);
        // load() cleared the spy, so the list covers this navigation alone: a repeated Loading or
        // a second completion would fail the comparison.
        QCOMPARE(statesOf(*states),
                 (QList<LoadingState>{LoadingState::Loading, LoadingState::NavigationCompleted}));
    }

    void reloadLoadsThePageAgain() {
        QVERIFY(load(server->url("/count")));
        states->clear();
        QCOMPARE(QCoro::waitFor(control->reload()), std::nullopt);
        QVERIFY(waitForNavigationCompleted(*states));
        // Two hits prove that the reload went to the server, and the title that the page shown is
        // the second answer, not a kept copy of the first.
        QCOMPARE(server->hits("/count"), 2);
        QCOMPARE(page()->title(), QStringLiteral("count 2"));
    }

    void fullScreenFollowsAnElementBothWays() {
        QSignalSpy fullScreen(control, &WebControl::fullScreenChanged);
        QVERIFY(load(server->url("/fullscreen")));
        // The box spans 300 × 300 pixels from the page's top-left corner, so a click at (100, 100)
        // lands on it. The click is repeated at each poll until the signal arrives, since an early
        // one may find nothing to hit.
        auto* target = inputTarget(control->view());
        QVERIFY(target);
        // requestFullscreen() needs a user gesture: a real click on the element.
        QTRY_VERIFY_WITH_TIMEOUT(
            (QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(100, 100)), fullScreen.size() == 1), 5000);
        QCOMPARE(fullScreen.first().first().toBool(), true);
        // The signal alone would not tell which element is shown, so the page is asked as well.
        QTRY_COMPARE(
            evaluate(page(), "document.fullscreenElement ? document.fullscreenElement.id : ''").toString(),
            QStringLiteral("box"));

        // Leaving full screen needs no user gesture, so a script can do it.
        evaluate(page(), "document.exitFullscreen()");
        QTRY_COMPARE(fullScreen.size(), 2);
        QCOMPARE(fullScreen.last().first().toBool(), false);
    }

    // Each script stores its answer in window.outcome, and the row gives the exact text expected
    // there.
    void permissionRequestsFollowThePageRule_data() {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("outcome");

        // Code 1 is the standard's PERMISSION_DENIED, so "denied 1" tells a refusal from an
        // unavailable position (2) or a timeout (3).
        const QString geolocation =
            "navigator.geolocation.getCurrentPosition(p => window.outcome = 'granted', "
            "e => window.outcome = 'denied ' + e.code)";
        // The promise resolves with the permission's state as a word, so no text for a failure is
        // needed.
        const QString notifications = "Notification.requestPermission().then(r => window.outcome = r)";
        // Puts the constraints into the call, for example getUserMedia({audio: true}). The error's
        // name is kept because a missing device gives NotFoundError, which must not pass for a
        // refusal.
        auto media = [](const char* constraints) {
            return QStringLiteral(
                       "navigator.mediaDevices.getUserMedia(%1).then(() => window.outcome = 'granted', "
                       "e => window.outcome = 'denied ' + e.name)")
                .arg(constraints);
        };
        const QString clipboard = "navigator.clipboard.readText().then(t => window.outcome = 'granted', "
                                  "e => window.outcome = 'denied ' + e.name)";
        // Unanswered, the engine would leave the first two pending for good.
        QTest::newRow("geolocation") << geolocation << "denied 1";
        // The page policy grants notifications to the dashboard's own origin.
        QTest::newRow("notifications") << notifications << "granted";
        QTest::newRow("microphone") << media("{audio: true}") << "denied NotAllowedError";
        QTest::newRow("camera") << media("{video: true}") << "denied NotAllowedError";
        QTest::newRow("microphone and camera")
            << media("{audio: true, video: true}") << "denied NotAllowedError";
        // The engine refuses a clipboard read by itself, without asking.
        QTest::newRow("clipboard") << clipboard << "denied NotAllowedError";
    }

    void permissionRequestsFollowThePageRule() {
        QFETCH(QString, request);
        QFETCH(QString, outcome);
        QVERIFY(load(server->url("/permissions")));

        // The outcome is emptied first and the answer comes asynchronously, so an empty text means
        // "not answered yet". A request left pending fails at the timeout.
        evaluate(page(), "window.outcome = ''; " + request);
        QTRY_VERIFY_WITH_TIMEOUT(!evaluate(page(), "window.outcome").toString().isEmpty(), 5000);
        QCOMPARE(evaluate(page(), "window.outcome").toString(), outcome);
    }

    void popupOpensInAWindowOfItsOwnSharingTheProfile() {
        QVERIFY(load(server->url("/opener")));

        // A real click, since engines block window.open() without a user gesture.
        QVERIFY(clickElement(control->view(), page(), "open"));
        QTRY_COMPARE(control->popups().windows().size(), 1);
        // QPointers become null when their object is destroyed, which is how the end of the test
        // sees the window and its page go.
        QPointer<QWidget> popup = control->popups().windows().first();
        QVERIFY(popup->isWindow());
        QVERIFY(popup->isVisible());
        QVERIFY(popup->window() != control->view()->window());
        QPointer<QWebEnginePage> popupPage = popupPageOf(popup);
        // The same profile means the same cookie store, which the check of the cookie sent with
        // "/popup" then confirms.
        QCOMPARE(popupPage->profile(), page()->profile());
        QTRY_COMPARE(popupPage->title(), QStringLiteral("popup"));
        // Named after the page and the origin it shows, never the page's title alone.
        QTRY_COMPARE(popup->windowTitle(), QStringLiteral("popup — ") + QUrl(server->url({})).authority());
        // The cookie the dashboard page set travels with the pop-up's request.
        QCOMPARE(server->cookieSentFor("/popup"), QStringLiteral("session=abc"));

        // A script may close the window because a script opened it. The widget and its page must
        // both be destroyed, the list must be empty by then, and the opener must stay where it
        // was.
        evaluate(popupPage, "window.close()");
        QTRY_VERIFY(!popup);
        QTRY_VERIFY(!popupPage);
        QVERIFY(control->popups().windows().isEmpty());
        QCOMPARE(page()->url().path(), QStringLiteral("/opener"));
    }

    void certificateErrorIsRefused() {
        WebServer secure(true);
        DiagnosticCapture diagnostics;
        // A refused page still ends in NavigationCompleted, so load() succeeds and the refusal has
        // to be seen in what follows.
        QVERIFY(load(secure.url("/secret")));
        // The connection fails before any HTTP request is sent, so the site counts no hit.
        QCOMPARE(secure.hits("/secret"), 0);
        QVERIFY(page()->title() != QStringLiteral("secret"));
        QVERIFY(diagnostics.contains("Refused the certificate of 127.0.0.1"));
    }

    void stepsFailUntilInitialisedAndOnBadInput() {
        // Never initialised: its steps must answer with an error instead of reaching for a view
        // that does not exist.
        WebEngineControl fresh(browser.dataFolder.path());
        QVERIFY(!fresh.isInitialized());
        QVERIFY(!fresh.view());
        const QList<std::optional<WebControlError>> early{
            QCoro::waitFor(fresh.loadUrl("http://127.0.0.1/")),
            QCoro::waitFor(fresh.reload()),
        };
        for (const auto& error : early) {
            QVERIFY(error);
            QCOMPARE(error->code, QStringLiteral("NotInitialized"));
            QVERIFY(error->message);
        }

        // The shared control is initialised, so here the address itself is what is turned down.
        auto badAddress = QCoro::waitFor(control->loadUrl("not an address"));
        QVERIFY(badAddress);
        QCOMPARE(badAddress->code, QStringLiteral("InvalidArgument"));

        // The engine gets what shows through, never a translucent colour: with one it stacks its
        // widget over the window's, which the window takes up only at the next resize or show.
        QCOMPARE(page()->backgroundColor(), DashboardWorkspace::background);

        // A data folder that cannot be made: its parent is a file.
        QFile blocker(browser.dataFolder.filePath("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        // "blocker" is a plain file, so no folder "web" can be made inside it.
        WebEngineControl blocked(browser.dataFolder.filePath("blocker/web"));
        auto failed = QCoro::waitFor(blocked.initialize());
        QVERIFY(failed);
        QCOMPARE(failed->code, QStringLiteral("WebDataFolderUnavailable"));
        QVERIFY(failed->message && failed->message->contains("blocker/web"));
        // A failed initialisation leaves the control as it was before: not initialised and without
        // a view.
        QVERIFY(!blocked.isInitialized());
        QVERIFY(!blocked.view());
    }

    void disposeLeavesNoPageBehind() {
        // A pop-up is opened as well, since disposing the control has to take its pop-ups along.
        QVERIFY(load(server->url("/opener")));
        QVERIFY(clickElement(control->view(), page(), "open"));
        QTRY_COMPARE(control->popups().windows().size(), 1);
        // These pointers and the renderer's process number are taken now, because the control no
        // longer gives them out once it is disposed.
        QPointer<QWebEnginePage> mainPage = page();
        QPointer<QWidget> view = control->view();
        QPointer<QWidget> popup = control->popups().windows().first();
        QPointer<QWebEnginePage> popupPage = popupPageOf(popup);
        QTRY_VERIFY(mainPage->renderProcessPid() > 0);
        const qint64 renderer = mainPage->renderProcessPid();

        QCoro::waitFor(control->dispose());
        QVERIFY(!control->isInitialized());
        QVERIFY(!control->view());
        QTRY_VERIFY(!mainPage && !view && !popup && !popupPage);
        // Signal 0 sends nothing and only tests whether the process exists; a non-zero result
        // means that the renderer has ended. It does so on its own time, hence the longer wait.
        QTRY_VERIFY_WITH_TIMEOUT(::kill(static_cast<pid_t>(renderer), 0) != 0, 10000);

        auto afterwards = QCoro::waitFor(control->loadUrl(server->url("/second")));
        QVERIFY(afterwards);
        // A code different from "NotInitialized": disposal is final, and initialize() fails after
        // it too.
        QCOMPARE(afterwards->code, QStringLiteral("Disposed"));
        QVERIFY(QCoro::waitFor(control->initialize()));
    }

    // Each visit is a run of its own in a child process over the same data folder.
    void webDataOutlivesTheProcess() {
        QTemporaryDir folder;
        // The page sets its cookie with a max-age, which makes it persistent; a session cookie
        // would end with the first child.
        QCOMPARE(visitInChildProcess(folder.path(), server->url("/remember")), 0);
        // "/second" sets no cookie itself, so one sent with its request must come from the data
        // folder.
        QCOMPARE(visitInChildProcess(folder.path(), server->url("/second")), 0);
        QCOMPARE(server->cookieSentFor("/second"), QStringLiteral("remember=me"));
    }

    // A test's factory makes the controls while it is in place, each on the storage key of
    // its link; without one, the real control.
    void controlsComeFromTheFactoryInPlace() {
        {
            // The inner block ends the factory's life, so the last check runs without it.
            FakeWebControlFactory factory;
            auto made = BrowserEngine::createControl(server->url("/desktoplogin?code1"));
            QCOMPARE(made.get(), factory.last());
            // The key comes from the link's code, here "code1" after the question mark.
            QCOMPARE(made->storageKey(), webdata::storageKeyForLinkCode("code1"));
        }
        QVERIFY(dynamic_cast<WebEngineControl*>(BrowserEngine::createControl(server->url("/first")).get()));
    }

private:
    // Returns the child's own code (0 loaded, 1 failed to initialise or load, 2 timed out), -1
    // when it did not finish within 30 seconds and -2 when it crashed.
    static int visitInChildProcess(const QString& folder, const QString& url) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Starts this same program again in its visiting role. waitForFinished() runs no event
        // loop here, so the child can load its page only if the site answers from another thread.
        child.start(QCoreApplication::applicationFilePath(), {"--visit", folder, url});
        if (!child.waitForFinished(30000))
            return -1;
        return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -2;
    }
};

// One run of the program: opens the address, waits until it has loaded and quits the way
// the application does.
int visit(const QString& folder, const QString& url) {
    WebEngineControl control(folder);
    // Connected before the load, so that no state is missed.
    QSignalSpy states(&control, &WebControl::loadingStateChanged);
    // Each call returns an error when it fails, and the address is opened only once initialisation
    // has succeeded.
    if (QCoro::waitFor(control.initialize()) || QCoro::waitFor(control.loadUrl(url)))
        return 1;
    if (!waitForNavigationCompleted(states))
        return 2;
    // quit() has no effect before the event loop runs, so it is queued for the loop's first turn;
    // exec() then returns 0.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    return qApp->exec();
}

int main(int argc, char* argv[]) {
    // Qt reads this attribute when the application object is created, so it has to be set before
    // that.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    configureWebEngineProcess();
    QApplication app(argc, argv);
    // Four arguments with the program's name: the switch, the data folder and the address. Any
    // other command line goes to the test runner.
    if (argc == 4 && qstrcmp(argv[1], "--visit") == 0)
        return visit(argv[2], argv[3]);
    TestWebControl test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_webcontrol.moc"
