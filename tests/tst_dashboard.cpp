/*
 * Drives the dashboard screen inside a real main window: loading, toolbar, keys, menus, dialogs,
 * full screen, lost connection and the ways out. A test first installs a factory for browser
 * controls, either the real engine on loopback pages or a fake whose steps can be held or failed.
 * It then pushes the screen, which takes its control from that factory, so the factory has to be
 * in place before the screen opens. Results are read from the screen's state, the stack of routes,
 * the fake's list of calls and the site's request counts. Services and window are made afresh for
 * each test, while the site and the real engine's data folder last for the whole run.
 */
#include "BrowserTestMain.h"
#include "ButtonFinder.h"
#include "ControlParts.h"
#include "FakeWebControl.h"
#include "FakeWindowsFacts.h"
#include "HttpTestServer.h"
#include "LoopbackSite.h"
#include "PageScript.h"
#include "TestSupport.h"
#include "browser/PageZoom.h"
#include "browser/WebEngineControl.h"
#include "browser/pagetools/FindBar.h"
#include "browser/pagetools/PagePrinter.h"
#include "core/Controllers/TextControllers.h"
#include "core/DataSave/KeyValueStore.h"
#include "core/platform/ConnectivityMonitor.h"
#include "core/platform/DeviceIdentity.h"
#include "core/platform/ReachabilityProbe.h"
#include "ui/Components/AlertDialog.h"
#include "ui/Components/FailedCall.h"
#include "ui/Components/Loader.h"
#include "ui/Components/Toast.h"
#include "ui/Controllers/NavigationContol.h"
#include "ui/Controllers/PageStack.h"
#include "ui/MainWindow.h"
#include "ui/Screens/HomePage.h"
#include "ui/Screens/NoConnection.h"
#include "ui/Screens/UsersProfiles.h"
#include "ui/platform/BrowserEngine.h"
#include "webcontrol/SaveLocation.h"

#include <QAction>
#include <QApplication>
#include <QCoroSignal>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <optional>
#include <thread>

using namespace testsupport;
using namespace std::chrono_literals;
using LoadingState = WebControl::LoadingState;
using Step = FakeWebControl::Step;
// Lets the optional message be a column of a test table, since QTest passes the cells through Qt's
// meta type system.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Runs seen once, at the first paint of widget or of a widget inside it.
class FirstPaintProbe : public QObject {
public:
    FirstPaintProbe(QWidget* widget, std::function<void()> seen)
        : m_widget(widget)
        , m_seen(std::move(seen)) {
        // Installed on the application, because paint events go to each widget separately. A
        // filter on the outer widget alone would miss a frame that only its children draw.
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    // Runs before the event is delivered, so seen looks at the state just before that frame is
    // drawn. Returning false lets the painting go ahead as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The widget test has to come before the cast, because events of plain objects pass here
        // too. The callback is emptied before it is called, so another paint that arrives
        // meanwhile cannot run it twice.
        if (event->type() == QEvent::Paint && m_seen && m_widget && watched->isWidgetType() &&
            (watched == m_widget || m_widget->isAncestorOf(static_cast<QWidget*>(watched))))
            std::exchange(m_seen, {})();
        return false;
    }

private:
    // Becomes null if the screen is deleted while the probe is still installed, and the filter
    // then ignores later paints.
    QPointer<QWidget> m_widget;
    std::function<void()> m_seen;
};

// The pages of the dashboard site; "%1" in a page is the how-many-th request for it.
QString dashboardPage(const QString& path, int hit) {
    static const QHash<QString, QString> pages{
        {"/desktoplogin", "<title>sign-in</title><body style='background:#e3f2fd;font:24px sans-serif'>"
                          "<h1>Merchant sign-in</h1><a id='away' href='/elsewhere'>Orders</a></body>"},
        {"/elsewhere", "<title>elsewhere</title><a id='back' href='/desktoplogin?again'>back</a>"},
        {"/slow", "<title>slow</title>"},
        {"/count", "<title>count %1</title>"},
        {"/fullscreen", "<title>fullscreen</title><body style='margin:0'><div id='box' "
                        "style='position:fixed;left:0;top:0;width:300px;height:300px;background:red' "
                        "onclick='this.requestFullscreen()'></div></body>"},
    };
    // Holding the answer back for a second and a half keeps the page in its Loading state long
    // enough for a test to look at the loading bar.
    if (path == "/slow")
        std::this_thread::sleep_for(1500ms);
    // An unknown path gets a blank page instead of an error. Only a body with a "%1" is filled in,
    // as QString::arg() warns when there is no place for its argument. The second request for
    // /count therefore has the title "count 2".
    auto body = pages.value(path, "<title>blank</title>");
    return body.contains("%1") ? body.arg(hit) : body;
}

// The lines stay in the order they were written, so their number tells how often the state
// changed: entering, leaving and entering again gives three.
QStringList fullScreenLines(const DiagnosticCapture& diagnostics) {
    return diagnostics.lines().filter(QStringLiteral("Contains fullscreen element: "));
}

// Dialogs lie on the same stack as pages. Leaving them out lets a test state that exactly one page
// is left, whatever is open above it.
QList<Route*> pagesOf(const PageStack* stack) {
    QList<Route*> pages;
    for (auto* route : stack->routes())
        if (route->kind() == Route::Kind::Page)
            pages.append(route);
    return pages;
}

int noConnectionScreens(const PageStack* stack) {
    int count = 0;
    for (auto* route : stack->routes())
        if (qobject_cast<NoConnection*>(route->content()))
            ++count;
    return count;
}

// The dialog on top of the stack, or nothing.
Route* topDialog(const PageStack* stack) {
    // An empty stack and a page on top both give nullptr, so waiting for a dialog to open or to
    // close can use the same call.
    auto* top = stack->top();
    return top && top->kind() == Route::Kind::Dialog ? top : nullptr;
}

QString labelText(const QWidget* widget, const char* name) {
    auto* label = widget ? widget->findChild<QLabel*>(name) : nullptr;
    return label ? label->text() : QStringLiteral("<none>");
}

} // namespace

// A control whose load answers only when the test says so: with success also after it was
// disposed, as an engine whose navigation had already started, or with the failure a
// disposed control gives.
class LateLoadControl : public FakeWebControl {
    Q_OBJECT
public:
    explicit LateLoadControl(bool succeeds)
        : m_succeeds(succeeds) {}

    // Reaches only a load that is already waiting. A test has to see "loadUrl" in calls first,
    // otherwise the signal is lost and the load stays suspended.
    void answerLoad() { emit loadAnswer(); }
    // Set when the suspended load really goes on, so a test can tell that the answer arrived and
    // was not merely sent.
    bool loadAnswered = false;

    // Notes the call first and then suspends until loadAnswer. The address joins loadedUrls only
    // on success. A failing control returns an error with the code "Disposed" and no message.
    QCoro::Task<std::optional<WebControlError>> loadUrl(QString url) override {
        calls.append("loadUrl");
        co_await qCoro(this, &LateLoadControl::loadAnswer);
        loadAnswered = true;
        if (!m_succeeds)
            co_return WebControlError{"Disposed", std::nullopt};
        loadedUrls.append(url);
        co_return std::nullopt;
    }

signals:
    void loadAnswer();

private:
    bool m_succeeds;
};

class TestDashboard : public QObject {
    Q_OBJECT

    QTemporaryDir m_webData;
    std::unique_ptr<LoopbackSite> m_site;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<TestServices> m_services;
    // Tells cleanup() that this test replaced the factory, so that the default is put back only
    // then.
    bool m_realEngine = false;
    // The screens own the controls, so these pointers turn null when a control goes. The list is
    // not emptied between tests: its last entry is the control made most recently.
    QList<QPointer<WebEngineControl>> m_engines;

    PageStack* stack() const { return m_window->pages(); }

    // Real browser controls over a data folder of the test's own.
    void useRealEngine() {
        m_realEngine = true;
        // The control is noted before its ownership passes to the screen. All controls share one
        // data folder, which is why a zoom level set in one test is still there in the next.
        BrowserEngine::setFactory([this]() -> std::unique_ptr<WebControl> {
            auto control = std::make_unique<WebEngineControl>(m_webData.path());
            m_engines.append(control.get());
            return control;
        });
    }

    // The stack takes over the screen and deletes it once it is removed. The guarded pointer lets
    // a test wait for that with !screen instead of touching freed memory.
    QPointer<homePage> open(const QString& link) {
        QPointer<homePage> screen = new homePage(link);
        stack()->push(screen);
        return screen;
    }

    // Opens the dashboard on a loopback page and waits until that page has loaded: nothing when
    // it does not.
    QPointer<homePage> openLoaded(const QString& link) {
        auto screen = open(link);
        // The guard on screen matters because the event loop runs here and the screen may go
        // meanwhile. An empty result leaves the failure to the caller's QVERIFY, which then ends
        // the test itself.
        if (!QTest::qWaitFor(
                [&] {
                    return screen && screen->state()->loadingState() == LoadingState::NavigationCompleted;
                },
                15000))
            return {};
        return screen;
    }

    // A real click through the window, hit-tested like a merchant's.
    void click(const QWidget* widget) const {
        // The click goes to the window at the widget's centre, not to the widget. If a dialog or
        // an overlay covers that point, it takes the click, as it would on a real screen.
        QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {},
                          widget->mapTo(m_window.get(), widget->rect().center()));
    }
    void clickOutsideDialogs() const {
        // Five pixels in from the left and bottom edges, a corner the dialogs are expected to
        // leave free. In a window 800 high this is the point (5, 795).
        QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {}, QPoint(5, m_window->height() - 5));
    }
    void press(homePage* screen, const QString& label) const {
        // A missing button fails the test by name, but QVERIFY2 returns only from this helper. The
        // lines after the call still run.
        auto* button = buttonIn(screen->toolbar(), label);
        QVERIFY2(button, qPrintable(label));
        click(button);
    }

    QVariant evaluate(homePage* screen, const QString& script) {
        // Needs a screen opened on the real engine before it, since last() must not be called on
        // an empty list.
        auto* page = m_engines.last() ? pageOf(*m_engines.last()) : nullptr;
        if (!page)
            return {};
        // Shared with the callback, which may still come after the wait has given up and this
        // function has returned. The optional separates "no answer yet" from an answer that is
        // itself an invalid value, as a script without a result gives.
        auto result = std::make_shared<std::optional<QVariant>>();
        page->runJavaScript(script, [result](const QVariant& value) { *result = value; });
        if (!QTest::qWaitFor([&] { return result->has_value() || !screen; }, 5000))
            QTest::qFail("the script did not answer", __FILE__, __LINE__);
        return result->value_or(QVariant());
    }

private slots:
    void initTestCase() {
        m_site = std::make_unique<LoopbackSite>(dashboardPage);
        // Longer than the waits in these tests, so a toast is still on the stack when its text is
        // compared.
        Toast::setLifeTime(60s);
    }

    void init() {
        // Each test counts only its own requests.
        m_site->forgetRequests();
        // The services come before the window, and the base address is set before any screen
        // opens. The sign-in test of the dashboard compares against that address, so it has to
        // point to the loopback site.
        m_services = std::make_unique<TestServices>();
        m_services->settings().dashboardBaseUrl = m_site->url({});
        m_window = std::make_unique<MainWindow>();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // The text holders are shared by the whole process and would otherwise carry what an
        // earlier test typed.
        TextControllers::clearAll();
    }

    void cleanup() {
        // Taken down in the opposite order to init(): the window and its screens go first, while
        // the services they were built on still exist.
        m_window.reset();
        Load::unload();
        // The exchange also clears the flag, so the next test starts without a real engine unless
        // it asks for one.
        if (std::exchange(m_realEngine, false))
            BrowserEngine::setFactory({});
        // Let the disposed controls and their pages go before the next test.
        QTest::qWait(50);
        m_services.reset();
    }

    void cleanupTestCase() { m_site.reset(); }

    // --- The real browser engine on loopback pages ------------------------------------

    void signInTestFollowsTheAddress() {
        useRealEngine();
        const auto link = m_site->url("/desktoplogin?code42");
        auto screen = openLoaded(link);
        QVERIFY(screen);
        QCOMPARE(screen->state()->currentUrl(), link);

        press(screen, "Add User");
        QTRY_VERIFY(topDialog(stack()));
        QCOMPARE(topDialog(stack())->accessibleName(), QStringLiteral("Add User"));
        NavigationContol::pop(topDialog(stack())->content());
        QTRY_VERIFY(!topDialog(stack()));

        // The page moves off the sign-in page: both buttons only warn.
        evaluate(screen, "document.getElementById('away').click()");
        QTRY_COMPARE_WITH_TIMEOUT(screen->state()->currentUrl(), m_site->url("/elsewhere"), 10000);
        for (const auto* label : {"Home", "Add User"}) {
            press(screen, label);
            QTRY_VERIFY(topDialog(stack()));
            auto* warning = topDialog(stack());
            QCOMPARE(warning->accessibleName(), QStringLiteral("Warning"));
            QCOMPARE(labelText(warning, "alertContent"), QStringLiteral("Please Logout, Then Add Users"));
            QVERIFY(buttonIn(warning, "Dismiss"));
            // topScreen() looks past the dialog, so this shows that the warning lies over the
            // dashboard and that neither button has left it.
            QCOMPARE(stack()->topScreen(), screen.data());
            clickOutsideDialogs();
            QTRY_VERIFY(!topDialog(stack()));
        }

        // Back on a sign-in address, Home leads to the profiles screen.
        evaluate(screen, "document.getElementById('back').click()");
        // The query differs from the first address on purpose: this cannot pass on a stale value.
        // It also shows that the sign-in test accepts the address whatever follows the question
        // mark.
        QTRY_COMPARE_WITH_TIMEOUT(screen->state()->currentUrl(), m_site->url("/desktoplogin?again"), 10000);
        press(screen, "Home");
        // The profiles take the dashboard's place instead of lying above it. That is so at once,
        // whereas the old screen is deleted only later through the event loop, hence the wait for
        // it below.
        QCOMPARE(pagesOf(stack()).size(), 1);
        QVERIFY(qobject_cast<UserProfiles*>(stack()->topScreen()));
        QTRY_VERIFY(!screen);
    }

    void loadingBarShowsOnlyWhileAPageLoads() {
        useRealEngine();
        // Not openLoaded(), which would return only after the state this test wants to see has
        // passed.
        auto screen = open(m_site->url("/slow"));
        QTRY_VERIFY(screen->loadingBar() && screen->loadingBar()->isVisible());
        QCOMPARE(screen->state()->loadingState(), LoadingState::Loading);
        // Over the top edge of the browser, which it does not push down.
        auto* bar = screen->loadingBar();
        auto* view = m_engines.last()->view();
        // The bar and the browser share their top left corner, so the bar is drawn over the page.
        // A bar in the layout would move the view down by its own height, which the last of these
        // checks would also catch.
        QCOMPARE(bar->mapTo(screen, QPoint()), view->mapTo(screen, QPoint()));
        QCOMPARE(bar->width(), view->width());
        QVERIFY(bar->height() <= 6);
        QCOMPARE(view->mapTo(screen, QPoint()).y(), screen->toolbar()->height());

        QTRY_COMPARE_WITH_TIMEOUT(screen->state()->loadingState(), LoadingState::NavigationCompleted, 10000);
        QVERIFY(!bar->isVisible());
        QVERIFY(m_site->hits("/slow") >= 1);
    }

    void windowFollowsFullScreenBothWays() {
        useRealEngine();
        // Has to exist before the page opens, as the full-screen lines are counted from the first
        // one.
        DiagnosticCapture diagnostics;
        auto screen = openLoaded(m_site->url("/fullscreen"));
        QVERIFY(screen);
        QVERIFY(!m_window->isFullScreen());
        // The engine's own widget takes the input, at the end of the focus proxies.
        QWidget* target = m_engines.last()->view();
        while (target->focusProxy())
            target = target->focusProxy();
        QVERIFY(target);
        // requestFullscreen() needs a user gesture: a real click on the element.
        QTRY_VERIFY_WITH_TIMEOUT((QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(100, 100)),
                                  !fullScreenLines(diagnostics).isEmpty()),
                                 10000);
        QTRY_VERIFY(m_window->isFullScreen());

        evaluate(screen, "document.exitFullscreen()");
        // Exactly two lines also shows that the repeated clicks did not report the same full
        // screen more than once.
        QTRY_COMPARE(fullScreenLines(diagnostics).size(), 2);
        QCOMPARE(fullScreenLines(diagnostics),
                 (QStringList{"Contains fullscreen element: true", "Contains fullscreen element: false"}));
        QTRY_VERIFY(!m_window->isFullScreen());

        // Leaving the dashboard while in full screen takes the window out of it as well.
        QTRY_VERIFY_WITH_TIMEOUT((QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(100, 100)),
                                  fullScreenLines(diagnostics).size() == 3),
                                 10000);
        QTRY_VERIFY(m_window->isFullScreen());
        // Pressed with a click through the window, so the toolbar has to stay within reach while
        // the page is in full screen.
        press(screen, "Logout");
        QTRY_VERIFY(!m_window->isFullScreen());
        QVERIFY(qobject_cast<UserProfiles*>(stack()->topScreen()));
    }

    // The engine's widget holds the focus in a real dashboard: the keys still reach the
    // dashboard's actions, not the page.
    void keysReachTheActionsThroughTheEngine_data() {
        QTest::addColumn<QKeyCombination>("keys");
        QTest::addColumn<int>("zoom");
        QTest::newRow("Ctrl+=") << QKeyCombination(Qt::CTRL, Qt::Key_Equal) << 110;
        // Plus and equals are separate key codes although they share a key on many keyboards. Both
        // have to zoom in by one step, from 100 to 110.
        QTest::newRow("Ctrl+plus") << QKeyCombination(Qt::CTRL, Qt::Key_Plus) << 110;
        QTest::newRow("Ctrl+minus") << QKeyCombination(Qt::CTRL, Qt::Key_Minus) << 90;
    }
    void keysReachTheActionsThroughTheEngine() {
        QFETCH(QKeyCombination, keys);
        QFETCH(int, zoom);
        useRealEngine();
        auto screen = openLoaded(m_site->url("/count"));
        QVERIFY(screen);
        QWidget* target = m_engines.last()->view();
        while (target->focusProxy())
            target = target->focusProxy();
        // The level is the profile's, kept from the row before.
        screen->state()->pageAction(WebControl::PageAction::ZoomReset);
        QCOMPARE(m_engines.last()->zoom().percent(), 100);
        target->setFocus();
        QTRY_VERIFY(target->hasFocus());
        // Sent to the innermost widget, the one that really receives a merchant's typing. A key
        // sent to the screen would not show whether the engine keeps it for the page.
        QTest::keyClick(target, keys.key(), keys.keyboardModifiers());
        QTRY_COMPARE(m_engines.last()->zoom().percent(), zoom);
    }

    void refreshReloadsThePage() {
        useRealEngine();
        auto screen = openLoaded(m_site->url("/count"));
        QVERIFY(screen);
        QCOMPARE(m_site->hits("/count"), 1);
        press(screen, "Refresh");
        QTRY_COMPARE_WITH_TIMEOUT(m_site->hits("/count"), 2, 10000);
        // The count of requests shows that the server was asked again. The title shows that the
        // new answer, and not the old page, is what the browser now holds.
        QTRY_COMPARE(pageOf(*m_engines.last())->title(), QStringLiteral("count 2"));
        QCOMPARE(stack()->topScreen(), screen.data());
    }

    void logoutAlwaysLeadsToTheProfiles_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("sign-in page") << "/desktoplogin?code42";
        QTest::newRow("another page") << "/elsewhere";
    }
    void logoutAlwaysLeadsToTheProfiles() {
        QFETCH(QString, path);
        useRealEngine();
        auto screen = openLoaded(m_site->url(path));
        QVERIFY(screen);
        // All three are noted before the press, because the screen takes the control, its page and
        // its view with it. They have to end up null, or each logout would leave a browser behind.
        QPointer<WebEngineControl> control = m_engines.last();
        QPointer<QWebEnginePage> page = pageOf(*control);
        QPointer<QWidget> view = control->view();
        QVERIFY(page && view);

        press(screen, "Logout");
        QCOMPARE(pagesOf(stack()).size(), 1);
        QVERIFY(qobject_cast<UserProfiles*>(stack()->topScreen()));
        QTRY_VERIFY(!screen);
        QTRY_VERIFY(!page && !view);
        QTRY_VERIFY(!control);
    }

    // Logout leaves nothing of the profile's cookies and storage for the next merchant at
    // this computer; Home only goes back to the profiles.
    void onlyLogoutClearsTheProfilesWebData_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("Logout") << "Logout" << true;
        QTest::newRow("Home") << "Home" << false;
    }
    void onlyLogoutClearsTheProfilesWebData() {
        QFETCH(QString, button);
        QFETCH(bool, cleared);
        // A fake is enough, since what is tested is whether the clearing is asked for. Its list of
        // calls shows that without depending on the engine's storage.
        FakeWebControlFactory factory;
        auto screen = open(m_site->url("/desktoplogin?code7"));
        QTRY_VERIFY(screen->toolbar());
        QPointer<FakeWebControl> control = factory.last();
        QVERIFY(control);

        // The toolbar's actions as its buttons run them; the control is disposed of as soon
        // as the screen has gone, so its calls are read first.
        if (button == "Logout")
            screen->state()->logout();
        else
            screen->state()->home();
        // The control must still be alive right after the action, or there would be no calls to
        // read. No event loop runs between the action and these two lines.
        QVERIFY(control);
        QCOMPARE(control->calls.contains(QStringLiteral("clearCookiesAndStorage")), cleared);
        QTRY_VERIFY(qobject_cast<UserProfiles*>(stack()->topScreen()));
    }

    // --- A fake browser control --------------------------------------------------------

    void setUpRunsItsStepsInOrder() {
        FakeWebControlFactory factory;
        // Runs on the new control before the screen starts its set-up. Holding the first step
        // freezes the screen in the state that otherwise passes too quickly to check.
        factory.prepare = [](FakeWebControl& fake) { fake.holdStep(Step::Initialize); };
        const auto link = m_site->url("/desktoplogin?code7");
        auto screen = open(link);
        auto* fake = factory.last();

        // Until the browser is initialised only the spinner shows, centred.
        QVERIFY(screen->progressIndicator()->isVisible());
        // Centres are whole pixels, so halving an odd and an even size can leave them one apart on
        // each axis. Two in all is therefore still centred.
        QTRY_VERIFY(
            (screen->progressIndicator()->geometry().center() - screen->rect().center()).manhattanLength() <=
            2);
        // The toolbar does not exist yet, which is stricter than being hidden: nothing can be
        // pressed before there is a browser to act on.
        QVERIFY(!screen->toolbar());
        QVERIFY(screen->findChildren<QPushButton*>().isEmpty());

        fake->releaseStep(Step::Initialize);
        QTRY_VERIFY(screen->toolbar() && screen->toolbar()->isVisible());
        // The page is asked for once and with its full query, code included. The state's own
        // address below starts without a query, because no address has come from the browser.
        QCOMPARE(fake->loadedUrls, QStringList{link});
        QVERIFY(!screen->progressIndicator()->isVisible());
        // Before any address came, the sign-in test passes on the initial address.
        QCOMPARE(screen->state()->currentUrl(), m_site->url("/desktoplogin"));

        // The toolbar: four buttons on the left, the page menu and Logout at the right end, all
        // white and enabled, as high as the strip; the browser fills the rest.
        auto* toolbar = screen->toolbar();
        QStringList order;
        auto buttons = toolbar->findChildren<QPushButton*>();
        // findChildren() follows the order of the object tree, not the order on screen. Sorting by
        // position makes the list below read from left to right and fixes the indexes used after
        // it.
        std::sort(buttons.begin(), buttons.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
        for (auto* button : buttons) {
            order.append(button->accessibleName());
            QVERIFY(button->isEnabled());
            QVERIFY(button->isFlat());
            QCOMPARE(button->palette().color(QPalette::ButtonText), QColor(Qt::white));
            QCOMPARE(button->height(), toolbar->height());
        }
        QCOMPARE(order, (QStringList{"Home", "Add User", "Contact", "Refresh", "More", "Logout"}));
        QVERIFY(buttons[3]->geometry().right() < toolbar->width() / 2);
        // QRect::right() is the last pixel inside, so a button flush with the edge of a toolbar
        // 800 wide ends at 799.
        QCOMPARE(buttons[5]->geometry().right(), toolbar->width() - 1);
        QCOMPARE(toolbar->y(), 0);
        QCOMPARE(toolbar->width(), screen->width());
        QVERIFY(toolbar->palette().color(QPalette::Window).lightness() < 60);
        auto* view = fake->view();
        QCOMPARE(view->mapTo(screen, QPoint()).y(), toolbar->height());
        // The view's far corner has to fall on the screen's far corner. Together with the line
        // above it, this shows that the browser fills what the toolbar leaves, without a gap.
        QCOMPARE(view->mapTo(screen, QPoint(view->width(), view->height())),
                 QPoint(screen->width(), screen->height()));

        // Loading states: the bar only while the latest one is Loading.
        QVERIFY(!screen->loadingBar()->isVisible());
        // The signals are emitted directly and the slots run within the call, so the bar is
        // checked without waiting.
        emit fake->loadingStateChanged(LoadingState::Loading);
        QVERIFY(screen->loadingBar()->isVisible());
        emit fake->loadingStateChanged(LoadingState::NavigationCompleted);
        QVERIFY(!screen->loadingBar()->isVisible());
        // A load can also end without completing. The state None has to hide the bar as well, or
        // it would stay after a load that was given up.
        emit fake->loadingStateChanged(LoadingState::Loading);
        emit fake->loadingStateChanged(LoadingState::None);
        QVERIFY(!screen->loadingBar()->isVisible());

        // Each address change is kept.
        emit fake->urlChanged(m_site->url("/elsewhere"));
        QCOMPARE(screen->state()->currentUrl(), m_site->url("/elsewhere"));
        QVERIFY(!screen->state()->onSignInPage());

        // "Contact" opens the contact dialog, which a tap outside closes here.
        press(screen, "Contact");
        QTRY_VERIFY(topDialog(stack()));
        QCOMPARE(topDialog(stack())->accessibleName(), QStringLiteral("Contact"));
        clickOutsideDialogs();
        QTRY_VERIFY(!topDialog(stack()));
    }

    // The dashboard's keys on the real browser: what each does to the page.
    void keysDoWhatTheySay_data() {
        QTest::addColumn<QKeyCombination>("keys");
        QTest::addColumn<QString>("effect");
        QTest::newRow("Ctrl+P prints") << QKeyCombination(Qt::CTRL, Qt::Key_P) << "print";
        QTest::newRow("Ctrl+Shift+S saves as PDF")
            << QKeyCombination(Qt::CTRL | Qt::SHIFT, Qt::Key_S) << "save as PDF";
        QTest::newRow("Ctrl+F finds") << QKeyCombination(Qt::CTRL, Qt::Key_F) << "find";
        QTest::newRow("Ctrl+= zooms in") << QKeyCombination(Qt::CTRL, Qt::Key_Equal) << "zoom 110";
        QTest::newRow("Ctrl+minus zooms out") << QKeyCombination(Qt::CTRL, Qt::Key_Minus) << "zoom 90";
        QTest::newRow("Ctrl+0 resets the zoom") << QKeyCombination(Qt::CTRL, Qt::Key_0) << "zoom 100";
        QTest::newRow("Alt+Left goes back") << QKeyCombination(Qt::ALT, Qt::Key_Left) << "back";
        QTest::newRow("Alt+Right goes forward") << QKeyCombination(Qt::ALT, Qt::Key_Right) << "forward";
        QTest::newRow("F5 reloads") << QKeyCombination(Qt::Key_F5) << "reload";
        QTest::newRow("Ctrl+R reloads") << QKeyCombination(Qt::CTRL, Qt::Key_R) << "reload";
        // The page's own while nothing is in full screen.
        QTest::newRow("Esc is the page's") << QKeyCombination(Qt::Key_Escape) << "";
    }
    void keysDoWhatTheySay() {
        QFETCH(QKeyCombination, keys);
        QFETCH(QString, effect);
        useRealEngine();
        int previews = 0;
        // The real preview would wait for a person. Rejecting it at once keeps the test going, and
        // the counter shows that it was opened.
        const auto previousRunner = PagePrinter::setPreviewRunner([&](QPrintPreviewDialog& dialog) {
            ++previews;
            dialog.reject();
        });
        int saveQuestions = 0;
        // An empty path is no choice of a place, so the question is counted and no file is
        // written.
        const auto previousAsker = setSaveLocationAsker([&](QWidget*, const SaveQuestion&) {
            ++saveQuestions;
            return QString();
        });
        // A failing check returns from the test at once, so putting the old functions back is left
        // to the guard. The lambdas refer to counters that end with this function.
        auto restore = qScopeGuard([&] {
            PagePrinter::setPreviewRunner(previousRunner);
            setSaveLocationAsker(previousAsker);
        });
        // The engine's history skips a page left without the merchant's gesture: these start
        // on a page with a link to click.
        const bool history = effect == "back" || effect == "forward";
        // The other rows start on /count because the reload check counts the requests for that
        // page.
        const QString start = history ? QStringLiteral("/desktoplogin") : QStringLiteral("/count");
        auto screen = openLoaded(m_site->url(start));
        QVERIFY(screen);
        auto* view = screen->findChild<QWebEngineView*>();
        QVERIFY(view);
        auto* page = view->page();
        // As the merchant's keys come: to the page, in the active window.
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        view->setFocus();
        // The web view may hand the focus on to an inner widget, so either of the two counts as
        // focused.
        QTRY_VERIFY(view->hasFocus() || (view->focusProxy() && view->focusProxy()->hasFocus()));
        // Hides the member function press(), which clicks toolbar buttons. The focus widget is
        // looked up at each key, because an earlier key may have moved it.
        const auto press = [&](QKeyCombination combination) {
            QTest::keyClick(QApplication::focusWidget(), combination.key(), combination.keyboardModifiers());
        };
        // The factor is a floating-point number, and 1.1 times 100 is not exactly 110. Rounding
        // makes it comparable with the whole number in the row.
        const auto zoomPercent = [&] { return qRound(page->zoomFactor() * 100); };
        const auto path = [&] { return page->url().path(); };
        if (history) {
            // A real click counts as the merchant's gesture, so the history keeps the page that is
            // left. A click made by a script would not serve here.
            QVERIFY(clickElement(view, page, "away"));
            QTRY_COMPARE(path(), QStringLiteral("/elsewhere"));
            // Going forward needs an entry ahead. The test goes from the sign-in page to
            // /elsewhere and back, so the key under test has /elsewhere to return to.
            if (effect == "forward") {
                page->triggerAction(QWebEnginePage::Back);
                QTRY_COMPARE(path(), start);
            }
        }
        // The level is the profile's, kept from an earlier test.
        if (zoomPercent() != 100) {
            press(QKeyCombination(Qt::CTRL, Qt::Key_0));
            QTRY_COMPARE(zoomPercent(), 100);
        }
        // Starts the reset from 110. At 100 the key would have nothing to change, and the row
        // would pass even if it did nothing.
        if (effect == "zoom 100") {
            press(QKeyCombination(Qt::CTRL, Qt::Key_Equal));
            QTRY_COMPARE(zoomPercent(), 110);
        }
        // Taken after all the preparations, so the comparisons below see only what the tested key
        // has done.
        const int hits = m_site->hits("/count");
        const QString pathBefore = path();
        const int zoomBefore = zoomPercent();

        press(keys);
        // Waits only for the effect named in the row. "zoom 110" carries its number from the sixth
        // character on, so mid(5) gives 110.
        if (effect == "print")
            QTRY_COMPARE(previews, 1);
        else if (effect == "save as PDF")
            QTRY_COMPARE(saveQuestions, 1);
        else if (effect == "find")
            QTRY_VERIFY(screen->findChild<FindBar*>() && screen->findChild<FindBar*>()->isVisible());
        else if (effect.startsWith("zoom "))
            QTRY_COMPARE(zoomPercent(), effect.mid(5).toInt());
        else if (effect == "back")
            QTRY_COMPARE(path(), start);
        else if (effect == "forward")
            QTRY_COMPARE(path(), QStringLiteral("/elsewhere"));
        else if (effect == "reload")
            QTRY_COMPARE(m_site->hits("/count"), hits + 1);
        // With no effect there is nothing to wait for. The queued events have to run first, or a
        // late action would go unseen by the checks that follow.
        if (effect.isEmpty())
            QVERIFY(queuedEventsHandled());
        // Nothing else happened.
        QCOMPARE(previews, effect == "print" ? 1 : 0);
        QCOMPARE(saveQuestions, effect == "save as PDF" ? 1 : 0);
        // The find bar may exist without being shown, and both cases count as not finding.
        if (effect != "find")
            QVERIFY(!screen->findChild<FindBar*>() || !screen->findChild<FindBar*>()->isVisible());
        if (!effect.startsWith("zoom "))
            QCOMPARE(zoomPercent(), zoomBefore);
        if (effect != "back" && effect != "forward")
            QCOMPARE(path(), pathBefore);
        if (effect != "reload")
            QCOMPARE(m_site->hits("/count"), hits);
    }

    void toolbarTellsItsKeys() {
        FakeWebControlFactory factory;
        auto screen = open(m_site->url("/desktoplogin?code7"));
        QTRY_VERIFY(screen->toolbar() && screen->toolbar()->isVisible());
        // The tip has to begin with the button's own label and hold a bracket, as in a label
        // followed by its key.
        for (auto* button : screen->toolbar()->findChildren<QPushButton*>())
            QVERIFY2(button->toolTip().contains(u'(') && button->toolTip().startsWith(button->text()),
                     qPrintable(button->text() + ": " + button->toolTip()));
        // Keys press the buttons: Contact's F1 opens its dialog.
        factory.last()->view()->setFocus();
        // Sent to the browser's view, where the focus is while a merchant works, and not to the
        // button.
        QTest::keyClick(factory.last()->view(), Qt::Key_F1);
        QTRY_VERIFY(topDialog(stack()));
        QCOMPARE(topDialog(stack())->accessibleName(), QStringLiteral("Contact"));
        // While a dialog is up, the dashboard's keys are not the merchant's target.
        factory.last()->calls.clear();
        QTest::keyClick(topDialog(stack()), Qt::Key_P, Qt::ControlModifier);
        QVERIFY(!factory.last()->calls.contains("trigger:Print"));
        // Esc leaves a page's full screen, and only then is it ours.
        emit factory.last()->fullScreenChanged(true);
        // The action is enabled only between the two signals. Left enabled, it would take Esc away
        // from pages that use the key themselves.
        QVERIFY(screen->pageAction(WebControl::PageAction::ExitFullScreen)->isEnabled());
        emit factory.last()->fullScreenChanged(false);
        QVERIFY(!screen->pageAction(WebControl::PageAction::ExitFullScreen)->isEnabled());
    }

    void menuSwitchesTheProfilesNotifications() {
        FakeWebControlFactory factory;
        // Starts from "off", so that the first trigger has to turn the notifications on.
        factory.prepare = [](FakeWebControl& fake) { fake.notificationsOn = false; };
        auto screen = open(m_site->url("/desktoplogin?code7"));
        QTRY_VERIFY(screen->toolbar() && screen->toolbar()->isVisible());
        auto* fake = factory.last();
        QTRY_VERIFY(fake->calls.contains("loadUrl"));
        auto* entry = screen->notificationsAction();
        QVERIFY(screen->pageMenu()->actions().contains(entry));
        QVERIFY(entry->isCheckable());
        // The menu shows the profile's setting as it is when it opens.
        emit screen->pageMenu()->aboutToShow();
        QVERIFY(!entry->isChecked());
        entry->trigger();
        QCOMPARE(fake->calls.last(), QStringLiteral("setNotificationsEnabled:true"));
        QVERIFY(fake->notificationsEnabled());
        // Changed behind the menu's back. The entry is still checked from the trigger above, so it
        // can only become unchecked by reading the profile again on opening.
        fake->notificationsOn = false;
        emit screen->pageMenu()->aboutToShow();
        QVERIFY(!entry->isChecked());
    }

    // The Spelling submenu goes to the screen's browser: "Off" is there whatever is shipped,
    // checked as the profile has it when the More menu opens.
    void menuSwitchesTheProfilesSpelling() {
        FakeWebControlFactory factory;
        auto screen = open(m_site->url("/desktoplogin?code7"));
        QTRY_VERIFY(screen->toolbar() && screen->toolbar()->isVisible());
        auto* fake = factory.last();
        QTRY_VERIFY(fake->calls.contains("loadUrl"));
        auto* spelling = screen->spellingMenu();
        QVERIFY(screen->pageMenu()->actions().contains(spelling->menuAction()));
        QCOMPARE(spelling->accessibleName(), QStringLiteral("Spelling"));
        emit screen->pageMenu()->aboutToShow();
        auto* off = spelling->actions().last();
        QCOMPARE(off->text(), QStringLiteral("Off"));
        QVERIFY(off->isCheckable() && !off->isChecked());
        off->trigger();
        // Nothing after the colon means an empty list of languages, which is how "Off" is passed
        // to the browser.
        QCOMPARE(fake->calls.last(), QStringLiteral("setSpellingLanguages:"));
        emit screen->pageMenu()->aboutToShow();
        // The entry is looked up again instead of going through off, so the check does not depend
        // on the same entry surviving another opening of the menu.
        QVERIFY(spelling->actions().last()->isChecked());
    }

    void setUpErrorShowsTheErrorDialog_data() {
        QTest::addColumn<Step>("step");
        QTest::addColumn<QString>("code");
        QTest::addColumn<std::optional<QString>>("message");
        QTest::addColumn<QString>("messageLine");
        QTest::addColumn<bool>("closeOutside");
        // Whether the page was asked for: never by a browser that did not start.
        QTest::addColumn<bool>("loadAsked");
        QTest::newRow("initialisation, message, Continue")
            << Step::Initialize << "E_FAIL" << std::optional<QString>("The engine did not start")
            << "Message: The engine did not start" << false << false;
        // An error without a message is shown with the word "null", so the line is there in either
        // case. This row also closes the dialog by a click outside it.
        QTest::newRow("initialisation, no message, outside")
            << Step::Initialize << "E_FAIL" << std::optional<QString>() << "Message: null" << true << false;
        QTest::newRow("load, after initialisation")
            << Step::LoadUrl << "InvalidArgument" << std::optional<QString>("The address is not valid.")
            << "Message: The address is not valid." << false << true;
    }
    void setUpErrorShowsTheErrorDialog() {
        QFETCH(Step, step);
        QFETCH(QString, code);
        QFETCH(std::optional<QString>, message);
        QFETCH(QString, messageLine);
        QFETCH(bool, closeOutside);
        QFETCH(bool, loadAsked);
        FakeWebControlFactory factory;
        // Captures the row's values by reference, which is fine because the control is made inside
        // open(), while they are still in scope.
        factory.prepare = [&](FakeWebControl& fake) { fake.failStep(step, code, message); };
        auto screen = open(m_site->url("/desktoplogin"));
        // Not before the frame under way has been drawn, nor in it: after it.
        std::optional<bool> dialogAtFirstFrame;
        // No event loop has run since the screen was pushed, so the probe is in time for the first
        // frame. The optional stays empty until then, which tells "no frame yet" from "no dialog
        // in it".
        FirstPaintProbe probe(screen, [&] { dialogAtFirstFrame = topDialog(stack()) != nullptr; });
        QVERIFY(!topDialog(stack()));
        QTRY_VERIFY(dialogAtFirstFrame.has_value());
        QCOMPARE(*dialogAtFirstFrame, false);

        QTRY_VERIFY(topDialog(stack()));
        auto* dialog = topDialog(stack());
        QCOMPARE(dialog->accessibleName(), QStringLiteral("Error"));
        QCOMPARE(labelText(dialog, "errorCode"), "Code: " + code);
        QCOMPARE(labelText(dialog, "errorMessage"), messageLine);
        auto* codeLine = dialog->findChild<QLabel*>("errorCode");
        auto* messageLabel = dialog->findChild<QLabel*>("errorMessage");
        // Both lines start at the same distance from the left edge, and the code stands above the
        // message.
        QCOMPARE(codeLine->mapTo(dialog, QPoint()).x(), messageLabel->mapTo(dialog, QPoint()).x());
        QVERIFY(codeLine->mapTo(dialog, QPoint()).y() < messageLabel->mapTo(dialog, QPoint()).y());
        const auto buttons = dialog->findChildren<QPushButton*>();
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons.first()->text(), QStringLiteral("Continue"));
        // A failed initialisation ends the set-up before any address is loaded. In the load row
        // the browser had started, so the call is there.
        QCOMPARE(factory.last()->calls.contains("loadUrl"), loadAsked);

        if (closeOutside)
            clickOutsideDialogs();
        else
            click(buttons.first());
        QTRY_VERIFY(!topDialog(stack()));
        QCOMPARE(stack()->topScreen(), screen.data());
        // Nothing else happens: the spinner stays, and no second dialog comes.
        QVERIFY(queuedEventsHandled());
        QVERIFY(!topDialog(stack()));
        QVERIFY(screen->progressIndicator()->isVisible());
        QVERIFY(!screen->toolbar());
    }

    void removedWhileSettingUp_data() {
        QTest::addColumn<bool>("closeWindow");
        QTest::addColumn<bool>("loadSucceeds");
        QTest::newRow("replaced, the load answers") << false << true;
        QTest::newRow("replaced, the disposed control fails the load") << false << false;
        QTest::newRow("window closed, the load answers") << true << true;
    }
    void removedWhileSettingUp() {
        QFETCH(bool, closeWindow);
        QFETCH(bool, loadSucceeds);
        QList<QPointer<LateLoadControl>> made;
        BrowserEngine::setFactory([&]() -> std::unique_ptr<WebControl> {
            auto control = std::make_unique<LateLoadControl>(loadSucceeds);
            made.append(control.get());
            return control;
        });
        // useRealEngine() was not called, so cleanup() will not put the factory back. The guard
        // does it, also after a failed check, before the captured list goes out of scope.
        auto restore = qScopeGuard([] { BrowserEngine::setFactory({}); });
        auto screen = open(m_site->url("/desktoplogin"));
        QPointer<LateLoadControl> control = made.last();
        // The load has to be suspended before it is answered, as an answer sent earlier would
        // reach nobody.
        QTRY_VERIFY(control->calls.contains("loadUrl"));
        const QPointer<homePageState> state = screen->state();

        // The load answers once control is back in the event loop, after the removal.
        control->answerLoad();
        // The removal falls between the answer and the moment the set-up goes on. That is the
        // critical order: the set-up wakes up for a screen that has already been taken away.
        if (closeWindow)
            m_window.reset();
        else
            NavigationContol::NavigationPushandRemove(screen, new UserProfiles);
        // Disposed of exactly once, and already during the removal, not when the objects are
        // deleted later.
        QCOMPARE(control->calls.count("dispose"), 1);
        // Queued calls only: the set-up resumes while the removed screen still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        QVERIFY(control->loadAnswered);
        // A second round, for calls that the first one put in the queue. Deferred deletions are a
        // different kind of event and are left waiting, so the removed screen still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        if (!closeWindow) {
            // Still there until its removal is done, the screen never shows the browser.
            QVERIFY(state);
            QVERIFY(!screen->toolbar());
        }
        QVERIFY(queuedEventsHandled());
        // The window is null in the row that closed it, and stack() would then go through a null
        // pointer.
        if (m_window) {
            // The failure a disposed control gives is not news for the merchant, so no error
            // dialog may appear over the profiles.
            for (auto* route : stack()->routes())
                QVERIFY(route->accessibleName() != QStringLiteral("Error"));
            QVERIFY(qobject_cast<UserProfiles*>(stack()->topScreen()));
        }
        QTRY_VERIFY(!screen);
        QTRY_VERIFY(!control);
    }

    void connectivityLossShowsOneNoConnectionScreen() {
        DiagnosticCapture diagnostics;
        FakeWebControlFactory factory;
        AcceptingTarget internet;
        // Has to be set before Retry is clicked. The probe then reaches a listener of the test's
        // own, and the result does not depend on the network of the machine.
        m_services->setProbeTargets({internet.target()});
        auto* connectivity = m_services->connectivity();
        auto screen = open(m_site->url("/desktoplogin"));
        auto* state = screen->state();
        auto* dashboardRoute = stack()->top();

        connectivity->report("wifi");
        QCOMPARE(noConnectionScreens(stack()), 0);
        QVERIFY(!state->noConnectionShown());

        // Repeated reports of the same loss must not pile up screens: three reports, one screen.
        for (int i = 0; i < 3; ++i)
            connectivity->report("none");
        QCOMPARE(noConnectionScreens(stack()), 1);
        QVERIFY(state->noConnectionShown());
        QCOMPARE(state->noConnectionResult().toString(), QStringLiteral("0"));
        // Other kinds change nothing while it is up.
        for (const auto* kind : {"wifi", "ethernet", "mobile", "vpn", "other"})
            connectivity->report(kind);
        // Leaves a little time for a screen pushed or closed late, which an immediate count would
        // miss.
        QTest::qWait(20);
        QCOMPARE(noConnectionScreens(stack()), 1);
        QVERIFY(qobject_cast<NoConnection*>(stack()->topScreen()));
        // The dashboard stays at the bottom of the stack with the same content, so the page in its
        // browser outlives the lost connection.
        QCOMPARE(stack()->routes().first(), dashboardRoute);
        QCOMPARE(dashboardRoute->content(), screen.data());

        // A successful Retry closes it and hands back 1.
        auto* noConnection = qobject_cast<NoConnection*>(stack()->topScreen());
        click(buttonIn(noConnection, "Retry"));
        QTRY_COMPARE_WITH_TIMEOUT(noConnectionScreens(stack()), 0, 15000);
        // The result is "0" from the moment the screen is shown and becomes 1 only when a Retry
        // has succeeded. The second loss below sets it back to "0".
        QTRY_COMPARE(state->noConnectionResult().toInt(), 1);
        QVERIFY(diagnostics.lines().contains("1"));
        QCOMPARE(stack()->topScreen(), screen.data());

        // Lost again: a second one, and still only one at a time.
        connectivity->report("none");
        QCOMPARE(noConnectionScreens(stack()), 1);
        QCOMPARE(state->noConnectionResult().toString(), QStringLiteral("0"));
        connectivity->report("none");
        QCOMPARE(noConnectionScreens(stack()), 1);

        // Removed, the dashboard stops watching.
        NavigationContol::NavigationPushandRemove(screen, new UserProfiles);
        // Checked before the old screen has been deleted, so it has to stop listening when it is
        // removed. Relying on its destructor would be too late here.
        connectivity->report("none");
        QCOMPARE(noConnectionScreens(stack()), 0);
        QTRY_VERIFY(!screen);
        // One control for the whole test: covering the dashboard twice and uncovering it has not
        // built a second browser.
        QCOMPARE(factory.created.size(), 1);
    }

    // --- The add-user dialog opened from the dashboard ------------------------------------

    void addUserFromTheDashboard_data() {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QByteArray>("reply");
        // "profiles", "refused: " and the message dialog's text, or a toast text
        QTest::addColumn<QString>("outcome");
        // The spaces around the Merchant ID are deliberate. The request is later compared with
        // this exact text, so they have to be sent as typed.
        const QStringList filled{" M-2 ", "key", "content", "0123"};
        QTest::newRow("success") << filled << QByteArray("{\"code\":\"200\",\"message\":\"Added\"}")
                                 << "profiles";
        // The code need not equal "200" exactly, as "200 OK" is accepted too, while "201" in the
        // next row is refused.
        QTest::newRow("no message, code alone decides")
            << filled << QByteArray("{\"code\":\"200 OK\"}") << "profiles";
        QTest::newRow("code 201") << filled << QByteArray("{\"code\":\"201\",\"message\":\"Refused\"}")
                                  << "refused: Refused";
        QTest::newRow("refused without a message")
            << filled << QByteArray("{\"code\":\"400\"}") << "refused: The sign-in was refused.";
        // The code has to be a string. The number 200 counts as an answer that cannot be used, and
        // gives the same text as a reply that is not JSON.
        QTest::newRow("numeric code")
            << filled << QByteArray("{\"code\":200,\"message\":\"Added\"}") << failedCallText;
        QTest::newRow("not JSON") << filled << QByteArray("<html></html>") << failedCallText;
        // Several fields are empty, and only the first in order is named: here the ID, although
        // the key and the number are missing as well. The next row does the same from the key on.
        QTest::newRow("no Merchant ID")
            << QStringList{"", "", "content", ""} << QByteArray() << "Enter Merchant ID";
        QTest::newRow("no Merchant Key")
            << QStringList{"M-2", "", "", ""} << QByteArray() << "Enter Merchant Key";
        QTest::newRow("no Content Key")
            << QStringList{"M-2", "key", "", "0123"} << QByteArray() << "Enter Content Key";
        QTest::newRow("no Mobile Number")
            << QStringList{"M-2", "key", "content", ""} << QByteArray() << "Enter Mobile Number";
    }
    void addUserFromTheDashboard() {
        QFETCH(QStringList, texts);
        QFETCH(QByteArray, reply);
        QFETCH(QString, outcome);
        FakeWindowsFacts facts;
        HttpTestServer api;
        HttpTestServer echo;
        api.setHandler([reply](const RecordedRequest&) { return HttpTestServer::response(200, reply); });
        echo.setHandler([](const RecordedRequest&) {
            return HttpTestServer::response(200, "203.0.113.7", QByteArray("text/plain"));
        });
        auto& services = AppServices::instance();
        services.deviceFacts = &facts;
        // Shorter than the waits of 15 seconds below, so a call without an answer has time to fail
        // and show its outcome before the test gives up.
        services.requestTimeout = 10s;
        services.settings.apiBaseUrl = api.baseUrl();
        services.settings.publicIpServiceUrl = echo.url("/ip");
        // Reset so that the identity is made from this test's facts, and again on every way out so
        // that the next test does not meet them.
        resetDeviceIdentity();
        auto resetIdentity = qScopeGuard([] { resetDeviceIdentity(); });
        // What the last login through the login screen saved.
        QVERIFY(QCoro::waitFor(m_services->store()->ensureLoaded()).ok());
        m_services->store()->setValue("MerchantID", "M-OLD");
        m_services->store()->setValue("Mobile", "555");
        m_services->credentials()->entries = {{"MerchantKey", "old key"}, {"ContentKey", "old content"}};
        TextControllers::merchantID().setText("typed at login");

        FakeWebControlFactory factory;
        auto screen = open(m_site->url("/desktoplogin?code7"));
        QTRY_VERIFY(screen->toolbar());
        press(screen, "Add User");
        QTRY_VERIFY(topDialog(stack()));
        auto* dialog = topDialog(stack());
        QCOMPARE(dialog->accessibleName(), QStringLiteral("Add User"));
        // Opening the dialog empties the shared text holders. Otherwise the merchant would find
        // the text of the earlier login in the form for a new user.
        QCOMPARE(TextControllers::merchantID().text(), QString());

        TextControllers::merchantID().setText(texts[0]);
        TextControllers::merchantKey().setText(texts[1]);
        TextControllers::contentKey().setText(texts[2]);
        TextControllers::mobile().setText(texts[3]);
        click(buttonIn(dialog, "Submit"));

        if (outcome == "profiles") {
            QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<UserProfiles*>(stack()->topScreen()), 15000);
            QCOMPARE(pagesOf(stack()).size(), 1);
            QTRY_VERIFY(!screen);
            // After a success, all four holders are emptied, so the keys just entered do not stay
            // in memory shared with other forms.
            for (auto* holder : {&TextControllers::merchantID(), &TextControllers::merchantKey(),
                                 &TextControllers::contentKey(), &TextControllers::mobile()})
                QCOMPARE(holder->text(), QString());
        } else if (outcome.startsWith("refused: ")) {
            // Said in the message dialog above the add-user dialog, which stays open.
            QTRY_VERIFY_WITH_TIMEOUT(topDialog(stack()) != dialog, 15000);
            auto* message = topDialog(stack());
            QCOMPARE(message->accessibleName(), QStringLiteral("Message"));
            // "refused: " is nine characters long, so the rest of the outcome is the text the
            // dialog has to show.
            QCOMPARE(message->findChild<QLabel*>("alertContent")->text(), outcome.mid(9));
            QCOMPARE(api.requests.size(), 1);
            QVERIFY(!Load::overlay());
            QVERIFY(stack()->findChildren<ErrorToast*>().isEmpty());
            click(buttonIn(message, "Dismiss"));
            QTRY_COMPARE(topDialog(stack()), dialog);
            // A refusal keeps what was typed, so the merchant can correct one field and submit
            // again.
            QCOMPARE(TextControllers::merchantID().text(), texts[0]);
            QCOMPARE(TextControllers::mobile().text(), texts[3]);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!stack()->findChildren<ErrorToast*>().isEmpty(), 15000);
            const auto toasts = stack()->findChildren<ErrorToast*>();
            QCOMPARE(toasts.size(), 1);
            QCOMPARE(toasts.first()->text(), outcome);
            QVERIFY(!Load::overlay());
            QCOMPARE(topDialog(stack()), dialog);
            QCOMPARE(TextControllers::contentKey().text(), texts[2]);
            // A reply that could not be used did reach the server, so one request was made. A
            // missing field is caught before that, and nothing is sent.
            QCOMPARE(api.requests.size(), outcome == failedCallText ? 1 : 0);
        }

        if (!api.requests.isEmpty()) {
            const auto sent = QJsonDocument::fromJson(api.requests.first().body).object();
            QCOMPARE(sent.value("MerchantID").toString(), texts[0]);
            QCOMPARE(sent.value("MerchantKey").toString(), texts[1]);
            QCOMPARE(sent.value("ContentKey").toString(), texts[2]);
            QCOMPARE(sent.value("Mobile").toString(), texts[3]);
        }
        // Nothing is saved, whatever the outcome.
        QCOMPARE(m_services->store()->value("MerchantID").value_or(""), QStringLiteral("M-OLD"));
        QCOMPARE(m_services->store()->value("Mobile").value_or(""), QStringLiteral("555"));
        QCOMPARE(m_services->credentials()->entries.value("MerchantKey"), QStringLiteral("old key"));
        QCOMPARE(m_services->credentials()->entries.value("ContentKey"), QStringLiteral("old content"));
    }
};

MD_BROWSER_TEST_MAIN(TestDashboard)

#include "tst_dashboard.moc"
