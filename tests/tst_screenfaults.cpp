/*
 * Drives real screens against loopback HTTP servers and checks what the window shows, what is
 * logged and what the servers were asked. The backend test crosses operations with faults: a
 * screen is set up on a healthy server, the API address is switched to a bad one for a single
 * call, then switched back to show that the screen still works. The browser tests open the
 * dashboard in a MainWindow with a real engine, on a site whose answers can be held back. Both
 * halves lean on process-wide state such as AppServices, the text controllers, the loading overlay
 * and the browser factory, so ScreenRig's destructor and cleanup() must undo it between runs.
 */
#include "BrowserTestMain.h"
#include "ButtonFinder.h"
#include "ControlParts.h"
#include "ui/platform/BrowserEngine.h"
// The screens under faults: backends that break off, stall, loop or lie end each backend
// call as a failed call the merchant is told about, in time, with the screen left usable;
// the dashboard's real browser survives a killed renderer, a page that never finishes
// loading and a certificate it refuses.
#include "FakeWebControl.h"
#include "FakeWindowsFacts.h"
#include "HttpTestServer.h"
#include "LoopbackSite.h"
#include "OverlayWatch.h"
#include "StackWindow.h"
#include "TestSupport.h"
#include "browser/PageNotice.h"
#include "browser/PageRecovery.h"
#include "browser/WebEngineControl.h"
#include "core/AppServices.h"
#include "core/Controllers/TextControllers.h"
#include "core/platform/DeviceIdentity.h"
#include "ui/Components/FailedCall.h"
#include "ui/Components/Loader.h"
#include "ui/Components/ProfileGrid.h"
#include "ui/Components/Toast.h"
#include "ui/Controllers/PageStack.h"
#include "ui/MainWindow.h"
#include "ui/Screens/Form.h"
#include "ui/Screens/HomePage.h"
#include "ui/Screens/UsersProfiles.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <signal.h>

using namespace testsupport;
using namespace std::chrono_literals;
using Ending = HttpTestServer::Ending;
using LoadingState = WebControl::LoadingState;

namespace {

enum class Operation { Login, LoadProfiles, RemoveProfile };
// A value needs a server in misbehavingBackend(), a text in causeOf() and a row in the test's
// data. Without its own text causeOf() gives an empty string, which contains() finds in any line.
enum class Fault {
    ClosedBeforeHeaders,
    ClosedInBody,
    Trickle,
    Reset,
    HugeReply,
    RedirectLoop,
    CertificateForAnotherHost,
    UnparsableContentType
};

} // namespace
// The enums travel through the test table's columns as metatypes. The macro specialises a Qt
// template, which cannot be done inside the unnamed namespace, so that namespace is closed and
// reopened around it.
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(Fault)

namespace {

// Used as the app's request timeout. causeOf() spells the same value out as "1 s", so the two
// change together.
constexpr auto deadline = 1000ms;
// Loopback failures come at once; the slack is for a busy machine.
constexpr auto slack = 2500ms;

// Distinctive enough that a diagnostic line carrying one of them cannot be a coincidence.
const QStringList typed{QStringLiteral("M-8812-id"), QStringLiteral("mk-secret-41"),
                        QStringLiteral("ck-secret-77"), QStringLiteral("0555-118-330")};

// Adds the braces and nothing else: callers pass members that are already quoted, escaped and
// separated by commas.
QByteArray json(const QByteArray& members) {
    return "{" + members + "}";
}

// A backend for every screen of the table, answering as it should.
std::unique_ptr<HttpTestServer> healthyBackend() {
    auto server = std::make_unique<HttpTestServer>();
    // The login reply needs the server's own URL. A pointer to the heap object stays good when the
    // unique_ptr is handed to the caller, which a reference to the local variable would not.
    auto* self = server.get();
    server->setHandler([self](const RecordedRequest& request) {
        if (request.target == "/ip")
            return HttpTestServer::response(200, "203.0.113.9", QByteArray("text/plain"));
        if (request.target == "/service/api/desktop")
            return HttpTestServer::response(
                200, json("\"code\":\"200\",\"message\":\"Signed in\",\"pageId\":0,\"link\":\"" +
                          self->url(QStringLiteral("/dashboard")).toUtf8() + "\""));
        // Removal is told from listing by the request's body. Whatever matches none of the checks
        // gets the list with one profile, hence the card count of 1 the test waits for.
        if (request.body.contains("\"remove\":"))
            return HttpTestServer::response(200, json("\"code\":\"200\",\"message\":\"Profile removed\""));
        return HttpTestServer::response(
            200, json("\"code\":\"200\",\"message\":[{\"LoginName\":\"Front desk\",\"windows\":\"Windows 11 "
                      "Pro\",\"datetime\":\"2024-05-01 09:30\",\"linkCode\":\"lc-1\"}]"));
    });
    return server;
}

// The 20,000,000 filler bytes go past 16 MiB, which is 16,777,216, so the logged cause has to be
// the size and not the unreadable code.
QByteArray twentyMegabyteReply() {
    // A code that is a number fails every screen's read of the reply.
    return HttpTestServer::response(200,
                                    "{\"code\":200,\"message\":\"" + QByteArray(20'000'000, 'x') + "\"}");
}

std::unique_ptr<HttpTestServer> misbehavingBackend(Fault fault) {
    // Served from a second loopback address that the certificate does not name. ScreenRig installs
    // the test authority as trusted, which leaves the host name as the reason to refuse.
    if (fault == Fault::CertificateForAnotherHost)
        return std::make_unique<HttpTestServer>(HttpTestServer::Tls::TrustedCertificate,
                                                QHostAddress(QStringLiteral("127.0.0.2")));
    auto server = std::make_unique<HttpTestServer>();
    // Well-formed JSON with the usual code, shared by the faults that lie in the transport or the
    // header, so that the body's syntax is not what breaks the call.
    const QByteArray body = json("\"code\":\"200\",\"message\":\"fine\",\"pageId\":0,\"link\":\"x\"");
    QByteArray reply;
    switch (fault) {
    // The reply stays empty here and for Reset, so the way the connection ends is all the client
    // gets to see.
    case Fault::ClosedBeforeHeaders:
        server->setEnding(Ending::Close);
        break;
    case Fault::ClosedInBody:
        // Promises 1000 bytes and delivers the 53 of body, so the close falls inside the body and
        // the client can tell that the reply is cut short.
        reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n" + body;
        server->setEnding(Ending::Close);
        break;
    case Fault::Trickle:
        reply = HttpTestServer::response(200, body);
        // At one byte a second the 53-byte body would need most of a minute while data keeps
        // arriving. A timeout on silence alone might not fire; a limit on the complete reply does.
        server->setTrickle(1000ms);
        break;
    case Fault::Reset:
        server->setEnding(Ending::Reset);
        break;
    case Fault::HugeReply:
        reply = twentyMegabyteReply();
        break;
    case Fault::RedirectLoop:
        // Redirects to the very target that was asked for, so following it leads back here until
        // the client's own limit stops it.
        server->setHandler([](const RecordedRequest& request) {
            return HttpTestServer::redirect(303, QString::fromUtf8(request.target));
        });
        // Returns early because setHandler() after the switch would replace the redirect with an
        // empty reply.
        return server;
    case Fault::UnparsableContentType:
        // The semicolon between the media type and its charset parameter is left out, which makes
        // the header malformed while status and body stay good.
        reply = HttpTestServer::response(200, body, QByteArray("application/json charset=utf-8"));
        break;
    case Fault::CertificateForAnotherHost:
        break;
    }
    server->setHandler([reply](const RecordedRequest&) { return reply; });
    return server;
}

// Gives the fragment the diagnostic line must contain, not the whole line. The three ways of
// breaking off share one text, since the client reports them all as a closed connection.
QString causeOf(Fault fault) {
    switch (fault) {
    case Fault::ClosedBeforeHeaders:
    case Fault::ClosedInBody:
    case Fault::Reset:
        return QStringLiteral("Connection closed");
    case Fault::Trickle:
        return QStringLiteral("no complete reply within 1 s");
    case Fault::HugeReply:
        return QStringLiteral("the reply is larger than 16 MiB");
    case Fault::RedirectLoop:
        return QStringLiteral("more than 5 redirects");
    case Fault::CertificateForAnotherHost:
        return QStringLiteral("host name did not match");
    case Fault::UnparsableContentType:
        return QStringLiteral("the reply's Content-Type cannot be parsed");
    }
    return {};
}

// The screens of the table against loopback backends, with a browser that starts no engine
// for the dashboard a login opens.
struct ScreenRig {
    FakeWebControlFactory webControls;
    AcceptingTarget internet;
    // Members are built in this order and destroyed in reverse: the services need the target of
    // the member above, and the window, declared last, goes first.
    TestServices services{{internet.target()}};
    FakeWindowsFacts facts;
    std::unique_ptr<HttpTestServer> healthy = healthyBackend();
    StackWindow window;

    ScreenRig() {
        auto& app = AppServices::instance();
        // A plain pointer to a member of this rig, so the facts are valid only as long as the rig
        // lives.
        app.deviceFacts = &facts;
        app.requestTimeout = deadline;
        app.trustedCertificates = testCertificateAuthority();
        useBackend(*healthy);
        // These two addresses stay on the healthy server for the rig's whole life. useBackend()
        // moves the API address alone, so a fault hits the call under test and not the IP lookup
        // or the dashboard link.
        app.settings.publicIpServiceUrl = healthy->url(QStringLiteral("/ip"));
        app.settings.dashboardBaseUrl = healthy->url(QStringLiteral("/dashboard"));
        resetDeviceIdentity();
        // The form takes its input from these shared controllers, so nothing has to be typed. The
        // same strings are searched for in the diagnostics afterwards.
        TextControllers::merchantID().setText(typed[0]);
        TextControllers::merchantKey().setText(typed[1]);
        TextControllers::contentKey().setText(typed[2]);
        TextControllers::mobile().setText(typed[3]);
    }
    // The overlay and the window go while the services and facts their screens may use are still
    // alive. The controllers are process-wide and would otherwise carry this rig's values into the
    // next one.
    ~ScreenRig() {
        Load::unload();
        window.destroy();
        resetDeviceIdentity();
        TextControllers::clearAll();
    }

    void useBackend(const HttpTestServer& server) {
        AppServices::instance().settings.apiBaseUrl = server.baseUrl();
    }
    PageStack* stack() const { return window.stack(); }
    // Lists the visible toasts that are direct children of the stack. Comparing the whole list
    // with one text therefore also fails on a second toast.
    QStringList toasts() const {
        QStringList texts;
        for (auto* toast : stack()->findChildren<ErrorToast*>(Qt::FindDirectChildrenOnly))
            if (toast->isVisible())
                texts << toast->text();
        return texts;
    }
    // Looks at the top route only; null when the stack is empty or a screen is on top.
    Route* dialog() const {
        auto* top = stack()->top();
        return top && top->kind() == Route::Kind::Dialog ? top : nullptr;
    }
    // Empty while no dialog is up, so it can be polled before the dialog appears.
    QString dialogText() const {
        auto* route = dialog();
        auto* text = route ? route->content()->findChild<QLabel*>(QStringLiteral("alertContent")) : nullptr;
        return text ? text->text() : QString();
    }
    int cardCount(const UserProfiles* screen) const { return screen ? screen->grid()->count() : 0; }
    // The remove button is a rectangle the grid reports for a row, in viewport coordinates, so its
    // centre is mapped to the stack before the click.
    void clickRemove(const UserProfiles* screen, int row) const {
        auto* grid = screen->grid();
        window.clickAt(grid->viewport()->mapTo(stack(), grid->removeButtonRect(row).center()));
    }
};

// --- The dashboard site for the real browser -------------------------------------------

// "/held" is not answered while the site holds it.
class DashboardSite : public LoopbackSite {
public:
    // The callback captures this before the object is complete, so it must not run until a request
    // comes in. With tls the site presents a certificate that the dashboard's browser refuses.
    explicit DashboardSite(bool tls = false)
        : LoopbackSite([this](const QString& path, int hit) { return page(path, hit); }, tls) {}

private:
    QString page(const QString& path, int hit) {
        // Blocks this request until hold(false), then falls through to the ordinary page, so a
        // released load ends with a title such as "held 2".
        if (path == QStringLiteral("/held"))
            waitWhileHeld();
        // The page itself is answered at once, so its title appears, while its image hangs on the
        // held path and keeps the load unfinished.
        if (path == QStringLiteral("/waiting"))
            return QStringLiteral("<title>waiting</title><p>waiting</p><img src='/held'>");
        // The hit count in the title tells a reload from the first load: the second request for
        // /desktoplogin yields "desktoplogin 2".
        return QStringLiteral("<title>%1 %2</title><body>%1</body>").arg(path.mid(1)).arg(hit);
    }
};

} // namespace

// The backend table brings its own ScreenRig; the browser tests fill the window, services and
// engine members through openDashboard(). The site is shared by all tests and lives from
// initTestCase() to cleanupTestCase().
class TestScreenFaults : public QObject {
    Q_OBJECT

    QTemporaryDir m_webData;
    std::unique_ptr<DashboardSite> m_site;
    std::unique_ptr<TestServices> m_services;
    std::unique_ptr<MainWindow> m_window;
    // Controls are owned by whoever asked the factory for them; these pointers only watch and turn
    // null when a control is destroyed. The list keeps growing, and engine() looks at the newest
    // entry.
    QList<QPointer<WebEngineControl>> m_engines;

    PageStack* stack() const { return m_window->pages(); }
    WebEngineControl* engine() const { return m_engines.isEmpty() ? nullptr : m_engines.last().data(); }

    // The dashboard with the real browser, opened on link.
    QPointer<homePage> openDashboard(const QString& link) {
        m_services = std::make_unique<TestServices>();
        m_services->settings().dashboardBaseUrl = m_site->url({});
        // Installed before the screen is created, so the browser it asks for is a real one. The
        // control is noted first because ownership passes to the caller on return.
        BrowserEngine::setFactory([this]() -> std::unique_ptr<WebControl> {
            auto control = std::make_unique<WebEngineControl>(m_webData.path());
            m_engines.append(control.get());
            return control;
        });
        m_window = std::make_unique<MainWindow>();
        m_window->show();
        // Mouse clicks through the window handle need a window that is really on screen; if it
        // does not get there the result is null.
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            return {};
        QPointer<homePage> screen = new homePage(link);
        stack()->push(screen);
        return screen;
    }

    // Clicks through the window at the button's position instead of calling the button, so
    // anything lying over it would take the click. A missing button fails the test, but QVERIFY2
    // returns from this helper only.
    void press(const homePage* screen, const QString& label) const {
        auto* button = screen ? shownButtonIn(screen->toolbar(), label) : nullptr;
        QVERIFY2(button, qPrintable(label));
        QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {},
                          button->mapTo(m_window.get(), button->rect().center()));
    }

    Route* topDialog() const {
        auto* top = stack()->top();
        return top && top->kind() == Route::Kind::Dialog ? top : nullptr;
    }

    // Turns the asynchronous script call into a waiting one. The result is shared with the
    // callback, so an answer arriving after the 5 s still has somewhere to go; on a timeout the
    // text returned differs from any boolean a test expects.
    static QVariant evaluate(QWebEnginePage* page, const QString& script) {
        auto result = std::make_shared<std::optional<QVariant>>();
        page->runJavaScript(script, [result](const QVariant& value) { *result = value; });
        if (!QTest::qWaitFor([&] { return result->has_value(); }, 5000))
            return QStringLiteral("<no answer>");
        return **result;
    }

    // The contact dialog opens over the dashboard and a click beside it closes it: the
    // screen answers its merchant.
    void verifyResponsive(const homePage* screen) {
        press(screen, QStringLiteral("Contact"));
        QTRY_VERIFY(topDialog());
        // Five pixels in from the bottom left corner, for example (5, 695) in a window 700 high,
        // which lies beside the dialog's content.
        QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {}, QPoint(5, m_window->height() - 5));
        QTRY_VERIFY(!topDialog());
        QCOMPARE(stack()->topScreen(), screen);
    }

private slots:
    void initTestCase() {
        // Longer than the longest wait for a toast, 8.5 s, so a toast cannot expire between
        // appearing and being compared.
        Toast::setLifeTime(30s);
        m_site = std::make_unique<DashboardSite>();
    }

    void cleanup() {
        // The window goes first because its screens use the services, which are reset further
        // down. The factory captures this fixture and is taken out so that later screens do not
        // get a real engine.
        m_window.reset();
        Load::unload();
        BrowserEngine::setFactory({});
        // Let the disposed controls and their pages go before the next test.
        QTest::qWait(50);
        m_services.reset();
        // A test that stopped early may have left a request blocked in the site. It is released
        // before the counts are cleared, so the next test counts its hits from zero.
        m_site->hold(false);
        m_site->forgetRequests();
    }

    void cleanupTestCase() { m_site.reset(); }

    // --- Misbehaving backends -------------------------------------------------------------

    void misbehavingBackendEndsAsAFailedCall_data() {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<Fault>("fault");
        const QList<std::pair<Fault, const char*>> faults{
            {Fault::ClosedBeforeHeaders, "connection closed before the headers"},
            {Fault::ClosedInBody, "closed in the middle of the body"},
            {Fault::Trickle, "body trickling one byte a second"},
            {Fault::Reset, "reset"},
            {Fault::HugeReply, "20 MB JSON reply"},
            {Fault::RedirectLoop, "redirect loop"},
            {Fault::CertificateForAnotherHost, "certificate for another host"},
            {Fault::UnparsableContentType, "Content-Type that cannot be parsed"},
        };
        const QList<std::pair<Operation, const char*>> operations{
            {Operation::Login, "login"},
            {Operation::LoadProfiles, "profiles load"},
            {Operation::RemoveProfile, "profile removal"},
        };
        // Three operations times eight faults give 24 rows, named like "login: redirect loop".
        for (const auto& [operation, screen] : operations)
            for (const auto& [fault, name] : faults)
                QTest::addRow("%s: %s", screen, name) << operation << fault;
    }
    void misbehavingBackendEndsAsAFailedCall() {
        QFETCH(Operation, operation);
        QFETCH(Fault, fault);
        ScreenRig rig;
        const auto bad = misbehavingBackend(fault);
        // Not every system lets a program bind loopback addresses other than the usual one; a port
        // of 0 shows that here instead of as a puzzling failure later.
        QVERIFY2(bad->port() != 0, "the loopback address cannot be bound here");
        QVERIFY(rig.window.show());
        OverlayWatch overlays(rig.stack());
        DiagnosticCapture diagnostics;

        // Sets the screen up against the healthy backend, then starts the operation against
        // the bad one.
        QPointer<QWidget> screen;
        // Kept as a closure so that login and removal can repeat the very same user action once
        // the backend is healthy.
        std::function<void()> start;
        QString linePrefix;
        switch (operation) {
        case Operation::Login: {
            auto* form = new merchantForm;
            screen = form;
            rig.stack()->push(form);
            start = [&rig, form] { rig.window.clickOn(shownButtonIn(form, QStringLiteral("Submit"))); };
            linePrefix = QStringLiteral("Login failed: ");
            break;
        }
        case Operation::LoadProfiles: {
            // Showing this screen is what starts the load, so it is not created until the bad
            // backend is in place. screen is captured by reference because it is filled in only
            // then.
            start = [&rig, &screen] {
                screen = new UserProfiles;
                rig.stack()->push(screen);
            };
            linePrefix = QStringLiteral("Loading the profiles failed: ");
            break;
        }
        case Operation::RemoveProfile: {
            auto* profiles = new UserProfiles;
            screen = profiles;
            rig.stack()->push(profiles);
            // There must be a card to remove, so the load from the healthy backend has to finish
            // before the address is switched.
            QTRY_COMPARE(rig.cardCount(profiles), 1);
            start = [&rig, profiles] { rig.clickRemove(profiles, 0); };
            linePrefix = QStringLiteral("Removing a profile failed: ");
            break;
        }
        }

        AppServices::instance().requestTimeout = deadline;
        rig.useBackend(*bad);
        QElapsedTimer clock;
        clock.start();
        start();
        // Gives up after 8500 ms: 1000 of deadline, 2500 of slack and 5000 more.
        QTRY_VERIFY_WITH_TIMEOUT(!rig.toasts().isEmpty(), (deadline + slack).count() + 5000);
        const auto elapsed = clock.elapsed();
        qInfo("failed call shown after %lld ms", elapsed);
        // A certificate that is not the backend's is what a sign-in page or a filtering appliance
        // in between shows; the merchant is told so instead of the generic failure.
        const QString expected =
            fault == Fault::CertificateForAnotherHost ? interceptedCallText : failedCallText;
        QCOMPARE(rig.toasts(), QStringList{expected});
        QVERIFY(!Load::overlay());
        // Counted from before the set-up. Login and removal put up the loading overlay once;
        // loading profiles never does, which also covers the healthy load that precedes a removal.
        QCOMPARE(overlays.inserted, operation == Operation::LoadProfiles ? 0 : 1);
        QVERIFY(!rig.dialog());
        QCOMPARE(rig.stack()->topScreen(), screen.data());

        // One line, naming the operation and the cause and nothing that was sent.
        const auto failures = diagnostics.lines().filter(QStringLiteral(" failed: "));
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures.first().startsWith(linePrefix), qPrintable(failures.first()));
        QVERIFY2(failures.first().contains(causeOf(fault)), qPrintable(failures.first()));
        // Keeps the reply itself out of the log: the huge one would add 20 MB to the line.
        QVERIFY(failures.first().size() < 200);
        // Looks through everything captured, not just the failure line, for the values put into
        // the controllers.
        for (const auto& line : diagnostics.lines())
            for (const auto& secret : typed)
                QVERIFY2(!line.contains(secret), qPrintable(line));

        // Nothing is left stuck: the same control works once the backend behaves.
        rig.useBackend(*rig.healthy);
        switch (operation) {
        case Operation::Login:
            start();
            QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<homePage*>(rig.stack()->topScreen()), 5000);
            break;
        case Operation::LoadProfiles: {
            auto* profiles = qobject_cast<UserProfiles*>(screen.data());
            QCOMPARE(rig.cardCount(profiles), 0);
            // The failed load left the grid empty. This button loads the profiles again on the
            // same screen, so no new one has to be pushed.
            rig.window.clickOn(profiles->findChild<QPushButton*>(QStringLiteral("logo")));
            QTRY_COMPARE_WITH_TIMEOUT(rig.cardCount(profiles), 1, 5000);
            break;
        }
        case Operation::RemoveProfile:
            start();
            QTRY_COMPARE_WITH_TIMEOUT(rig.dialogText(), QStringLiteral("Profile removed"), 5000);
            break;
        }
        QVERIFY(!Load::overlay());
    }

    // --- The dashboard's browser under faults --------------------------------------------

    void killedRendererComesBackByItself_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        // The 2 is the site's hit count, so this title can only come from a second request.
        QTest::newRow("page shown") << "/desktoplogin"
                                    << "desktoplogin 2";
        // An image that never arrives keeps the page loading when its renderer goes.
        QTest::newRow("page still loading") << "/waiting"
                                            << "waiting";
    }
    void killedRendererComesBackByItself() {
        QFETCH(QString, path);
        QFETCH(QString, title);
        const bool stillLoading = path == QStringLiteral("/waiting");
        m_site->hold(stillLoading);
        DiagnosticCapture diagnostics;
        auto screen = openDashboard(m_site->url(path));
        QPointer<QWebEnginePage> page;
        // The engine and its page may not exist yet, so both are looked up again on each poll
        // until the title matches the path without its slash.
        QTRY_VERIFY_WITH_TIMEOUT(
            (page = engine() ? pageOf(*engine()) : nullptr) && page->title().startsWith(path.mid(1)), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(screen->state()->loadingState(),
                                  stillLoading ? LoadingState::Loading : LoadingState::NavigationCompleted,
                                  10000);
        QTRY_VERIFY(page->renderProcessPid() > 0);
        const auto renderer = page->renderProcessPid();
        // The spy must be listening before the kill, or the signal could be missed.
        QSignalSpy terminated(page.data(), &QWebEnginePage::renderProcessTerminated);

        // SIGKILL cannot be caught, so the renderer gets no chance to end in order. Its number is
        // the 9 in the diagnostic line expected below.
        QCOMPARE(::kill(static_cast<pid_t>(renderer), SIGKILL), 0);
        QTRY_COMPARE_WITH_TIMEOUT(terminated.size(), 1, 10000);
        // Even a page that was still loading must be reported as finished here, or the loading bar
        // would stay up for a renderer that no longer exists.
        QTRY_COMPARE(screen->state()->loadingState(), LoadingState::NavigationCompleted);
        QVERIFY(!screen->loadingBar()->isVisible());
        QCOMPARE(diagnostics.lines().filter(QStringLiteral("renderer")),
                 QStringList{QStringLiteral("The page's renderer was killed (exit code 9); reloading it in a "
                                            "moment")});
        QCOMPARE(stack()->topScreen(), screen.data());
        QVERIFY(engine()->recovery().notice() && engine()->recovery().notice()->isVisible());
        verifyResponsive(screen);

        // Released only after the checks on the broken state, so that the image of the reloaded
        // /waiting page is answered and its load can complete.
        m_site->hold(false);
        // The first load and one reload. Nothing in the test pressed Refresh, so the second
        // request came from the recovery.
        QTRY_COMPARE_WITH_TIMEOUT(m_site->hits(path), 2, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(page->title(), title, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(screen->state()->loadingState(), LoadingState::NavigationCompleted, 10000);
        // The page object is the same as before; a different process id shows that a new renderer
        // stands behind it.
        QVERIFY(page->renderProcessPid() > 0 && page->renderProcessPid() != renderer);
        QCOMPARE(evaluate(page, QStringLiteral("document.body.textContent.length > 0")), QVariant(true));
        QTRY_VERIFY(!engine()->recovery().notice());
    }

    void pageThatNeverLoadsLeavesTheDashboardUsable() {
        m_site->hold(true);
        auto screen = openDashboard(m_site->url(QStringLiteral("/held")));
        QTRY_VERIFY_WITH_TIMEOUT(screen->loadingBar() && screen->loadingBar()->isVisible(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(m_site->hits(QStringLiteral("/held")), 1, 10000);
        QCOMPARE(screen->state()->loadingState(), LoadingState::Loading);
        verifyResponsive(screen);
        QVERIFY(screen->loadingBar()->isVisible());

        // Refresh asks again while the first request still hangs.
        press(screen, QStringLiteral("Refresh"));
        // A second hit while the first is still blocked shows that Refresh sends a new request
        // instead of waiting for the old one.
        QTRY_COMPARE_WITH_TIMEOUT(m_site->hits(QStringLiteral("/held")), 2, 10000);
        QCOMPARE(screen->state()->loadingState(), LoadingState::Loading);

        m_site->hold(false);
        QTRY_COMPARE_WITH_TIMEOUT(screen->state()->loadingState(), LoadingState::NavigationCompleted, 10000);
        // Only the start of the title is compared, so the hit number in it does not matter.
        QTRY_VERIFY(pageOf(*engine())->title().startsWith(QStringLiteral("held")));
        QVERIFY(!screen->loadingBar()->isVisible());

        // Leaving the dashboard in the middle of a hanging load lets the browser go.
        m_site->hold(true);
        press(screen, QStringLiteral("Refresh"));
        QTRY_COMPARE_WITH_TIMEOUT(m_site->hits(QStringLiteral("/held")), 3, 10000);
        // Taken before Logout so that the destruction of this very control can be watched.
        QPointer<WebEngineControl> control = engine();
        press(screen, QStringLiteral("Logout"));
        // The profiles must be on top as soon as the click returns, while the old screen and its
        // browser may take some turns of the event loop to go, so those two are polled.
        QVERIFY(qobject_cast<UserProfiles*>(stack()->topScreen()));
        QTRY_VERIFY(!screen);
        QTRY_VERIFY(!control);
        m_site->hold(false);
    }

    void certificateErrorIsRefusedOnTheDashboard() {
        DashboardSite secure(true);
        DiagnosticCapture diagnostics;
        auto screen = openDashboard(secure.url(QStringLiteral("/desktoplogin")));
        // A refused certificate still ends the load, so the dashboard does not stay in the loading
        // state.
        QTRY_COMPARE_WITH_TIMEOUT(screen->state()->loadingState(), LoadingState::NavigationCompleted, 20000);
        QTRY_VERIFY(diagnostics.contains(QStringLiteral("Refused the certificate of 127.0.0.1")));
        // Attached after the first load has ended, so the changes it counts belong to Refresh: one
        // into loading and one out of it.
        QSignalSpy states(engine(), &WebControl::loadingStateChanged);
        press(screen, QStringLiteral("Refresh"));
        QTRY_VERIFY_WITH_TIMEOUT(states.size() >= 2, 10000);
        QCOMPARE(states.last().first().value<LoadingState>(), LoadingState::NavigationCompleted);
        // The count is still zero after two attempts: the connection was refused before any
        // request for the page was sent, on Refresh as on the first load.
        QCOMPARE(secure.hits(QStringLiteral("/desktoplogin")), 0);
        QVERIFY(!pageOf(*engine())->title().startsWith(QStringLiteral("desktoplogin")));
        verifyResponsive(screen);
    }
};

MD_BROWSER_TEST_MAIN(TestScreenFaults)

#include "tst_screenfaults.moc"
