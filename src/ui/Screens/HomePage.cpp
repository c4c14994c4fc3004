/*
 * Runs the dashboard screen: a web control loads the merchant's link under a native toolbar and a
 * loading bar. The widget side builds its parts when first needed and forwards toolbar actions to
 * the state object, which holds the control, the subscriptions and the flows. The constructor
 * starts a set-up coroutine that initialises the control, subscribes to it and loads the link,
 * while compositeView() swaps the progress circle for the browser. A lost connection pushes a
 * no-connection screen whose result may reload the page. It all ends in dispose(), after which
 * isGone() stops flows that were still waiting.
 */
#include "HomePage.h"

#include "core/AppServices.h"
#include "core/Controllers/DashboardAddress.h"
#include "core/Controllers/TextControllers.h"
#include "core/Diagnostics.h"
#include "core/platform/ConnectivityMonitor.h"
#include "core/platform/SpellingLanguages.h"
#include "theme/Theme.h"
#include "ui/AppTray.h"
#include "ui/Components/AddUserDialog.h"
#include "ui/Components/AlertDialog.h"
#include "ui/Components/ContactDialog.h"
#include "ui/Components/CredentialSubmission.h"
#include "ui/Components/DashboardToolbar.h"
#include "ui/Components/PrintingDialog.h"
#include "ui/Components/ProgressIndicators.h"
#include "ui/Controllers/NavigationContol.h"
#include "ui/Controllers/PageStack.h"
#include "ui/Screens/NoConnection.h"
#include "ui/Screens/UsersProfiles.h"
#include "ui/platform/AfterFirstFrame.h"
#include "ui/platform/BrowserEngine.h"
#include "ui/platform/WindowManager.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QVBoxLayout>

namespace {

// An invalid value, such as a removed route hands back, reads as "null" and so cannot match the
// "1" that onConnectivityChanged() looks for.
QString textOf(const QVariant& value) {
    return value.isValid() ? value.toString() : QStringLiteral("null");
}

} // namespace

// The control is made from m_link because link has been moved from by then. Until the first
// urlChanged, m_currentUrl holds the sign-in page's address, so home() and addUser() have
// something to judge before anything has loaded.
homePageState::homePageState(homePage* screen, QString link)
    : QObject(screen)
    , m_screen(screen)
    , m_link(std::move(link))
    , m_webController(BrowserEngine::createControl(m_link))
    , m_currentUrl(dashboardSignInPage())
    , m_noConnectionResult(QStringLiteral("0")) {
    // Connected before initialize(), unlike the connections in m_subscriptions. The state is
    // stored as well as passed on, because setLoading() does nothing until the loading bar exists;
    // compositeView() hands the stored state over later.
    m_loadingSubscription =
        connect(m_webController.get(), &WebControl::loadingStateChanged, this,
                [this](WebControl::LoadingState state) {
                    m_loadingState = state;
                    if (m_screen)
                        m_screen->setLoading(m_loadingState == WebControl::LoadingState::Loading);
                });
}

homePageState::~homePageState() {
    dispose();
}

// dispose() can run while the widget still exists, so a live screen pointer alone does not mean
// the dashboard is still in use.
bool homePageState::isGone() const {
    return m_removed || !m_screen;
}

// Nobody awaits this coroutine, so each wait may resume after the object was deleted. That is why
// ends() looks at self before any member is touched.
QCoro::Task<> homePageState::initPlatformState() {
    QPointer<homePageState> self(this);
    // True when the set-up must end here: a step failed, or the screen was removed
    // meanwhile and has handed its control to disposal, after which no step may run.
    const auto ends = [&self](const std::optional<WebControlError>& error) {
        // Comes before the error test, so a failure reported after the screen was left opens no
        // dialog.
        if (!self || self->isGone())
            return true;
        if (error)
            self->showSetUpError(*error);
        return error.has_value();
    };

    if (ends(co_await m_webController->initialize()))
        co_return;
    // Subscribed between initialize() and loadUrl(), so that address and title changes of the
    // first load are seen too.
    m_subscriptions.append(
        connect(m_webController.get(), &WebControl::urlChanged, this, [this](const QString& url) {
            m_currentUrl = url;
            compositeView();
        }));
    m_subscriptions.append(connect(m_webController.get(), &WebControl::fullScreenChanged, this,
                                   &homePageState::onFullScreenChanged));
    // A title such as "(3) Orders" carries the dashboard's unread count.
    m_subscriptions.append(
        connect(m_webController.get(), &WebControl::titleChanged, this, [](const QString& title) {
            AppTray::reportUnreadCount(AppTray::unreadCountInTitle(title));
        }));
    // When the load reports an error, the dialog opens and the last compositeView() is skipped; an
    // earlier urlChanged may already have shown the browser.
    if (ends(co_await m_webController->loadUrl(m_link)))
        co_return;
    compositeView();
}

void homePageState::onFullScreenChanged(bool containsFullScreenElement) {
    diagnosticLine(QStringLiteral("Contains fullscreen element: %1")
                       .arg(containsFullScreenElement ? QStringLiteral("true") : QStringLiteral("false")));
    auto* manager = WindowManager::of(m_screen);
    if (!manager)
        return;
    // Set only while the page has an element in full screen, which tells dispose() whether there
    // is a window to bring back.
    m_fullScreenWindow = containsFullScreenElement ? manager : nullptr;
    manager->setFullScreen(containsFullScreenElement);
    // Esc belongs to the page except while it shows something in full screen.
    if (auto* leave = m_screen->pageAction(WebControl::PageAction::ExitFullScreen))
        leave->setEnabled(containsFullScreenElement);
}

// The dialog is built later, so the error is captured by copy and isGone() is asked again at that
// moment. An error without a message reads "Message: null".
void homePageState::showSetUpError(const WebControlError& error) {
    // Shown after the dashboard's frame under way has been drawn, not in it.
    runAfterFirstFrame(m_screen, [this, error] {
        if (isGone())
            return;
        auto* content = new QWidget;
        auto* lines = new QVBoxLayout(content);
        lines->setContentsMargins(0, 0, 0, 0);
        auto* code = AlertDialog::contentText(QStringLiteral("Code: ") + error.code);
        code->setObjectName(QStringLiteral("errorCode"));
        auto* message = AlertDialog::contentText(QStringLiteral("Message: ") +
                                                 error.message.value_or(QStringLiteral("null")));
        message->setObjectName(QStringLiteral("errorMessage"));
        lines->addWidget(code, 0, Qt::AlignLeft);
        lines->addWidget(message, 0, Qt::AlignLeft);
        auto* card = new AlertDialog(QStringLiteral("Error"), content,
                                     {{QStringLiteral("Continue"), {}, AlertButton::Style::Text}});
        AlertDialog::open(m_screen, card, true);
    });
}

void homePageState::check_internet() {
    m_connectivitySubscription = AppServices::subscribeToConnectivity(
        this, [this](const QString& kind) { onConnectivityChanged(kind); });
}

// Keeps repeated loss reports from stacking screens. The first "none" opens the no-connection
// screen with the result still "0"; a second "none" finds no "1" in it and is ignored. When the
// screen closes with 1, the next "none" opens it again and sets the result back to "0".
void homePageState::onConnectivityChanged(const QString& kind) {
    if (!kind.contains(QStringLiteral("none")) || isGone())
        return;
    if (!m_noConnectionShown) {
        Navigate();
        m_noConnectionShown = true;
        compositeView();
    } else if (textOf(m_noConnectionResult).contains(QStringLiteral("1"))) {
        Navigate();
        m_noConnectionShown = true;
        m_noConnectionResult = QStringLiteral("0");
        compositeView();
    }
}

// The callers do not await it: they carry on while the no-connection screen is open, and the part
// after co_await runs once that screen closes.
QCoro::Task<> homePageState::Navigate() {
    QPointer<homePageState> self(this);
    const QVariant result = co_await NavigationContol::pushForResult(m_screen, new NoConnection);
    // Removed with the dashboard, the no-connection screen hands nothing back.
    if (!self || self->isGone())
        co_return;
    m_noConnectionResult = result;
    diagnosticLine(textOf(result));
    // Back online: a page that failed while the connection was away comes back by itself.
    if (result.toInt() == 1 && m_webController)
        m_webController->reloadIfFailed();
}

// Brings the widgets in line with the control's present state. It may be called any number of
// times, since the screen creates each part once and afterwards only shows or hides it.
void homePageState::compositeView() {
    if (isGone())
        return;
    ++m_rebuilds;
    if (!m_webController || !m_webController->isInitialized()) {
        m_screen->showSettingUp();
        return;
    }
    m_screen->showReady(m_webController->view(), m_loadingState == WebControl::LoadingState::Loading);
}

// The test home() and addUser() share: on the sign-in page they go ahead, at any other address
// they only show the warning to log out first.
bool homePageState::onSignInPage() const {
    return isDashboardSignInPage(m_currentUrl);
}

void homePageState::home() {
    if (onSignInPage())
        NavigationContol::NavigationPushandRemove(m_screen, new UserProfiles);
    else
        alert();
}

void homePageState::addUser() {
    if (onSignInPage())
        AddUserAlert();
    else
        alert();
}

void homePageState::refresh() {
    // A reload that fails is not reported.
    if (m_webController)
        m_webController->reload();
}

// Does nothing before initialize() has finished or after dispose() has given the control away. The
// methods below keep the same rule, the getters answering false or an empty list.
void homePageState::pageAction(WebControl::PageAction action) {
    if (m_webController && m_webController->isInitialized())
        m_webController->trigger(action);
}

bool homePageState::notificationsEnabled() const {
    return m_webController && m_webController->isInitialized() && m_webController->notificationsEnabled();
}

void homePageState::setNotificationsEnabled(bool enabled) {
    if (m_webController && m_webController->isInitialized())
        m_webController->setNotificationsEnabled(enabled);
}

void homePageState::openPrinting() {
    if (m_webController && m_webController->isInitialized())
        showPrintingDialog(m_screen, *m_webController);
}

QStringList homePageState::spellingLanguages() const {
    if (!m_webController || !m_webController->isInitialized())
        return {};
    return m_webController->spellingLanguages();
}

void homePageState::setSpellingLanguages(const QStringList& languages) {
    if (m_webController && m_webController->isInitialized())
        m_webController->setSpellingLanguages(languages);
}

void homePageState::logout() {
    // The next merchant at this computer finds none of this profile's cookies or storage.
    if (m_webController)
        m_webController->clearCookiesAndStorage();
    // Comes after the clearing: once this page's route closes, dispose() gives the control away
    // and there is nothing left to clear through.
    NavigationContol::NavigationPushandRemove(m_screen, new UserProfiles);
}

void homePageState::alert() {
    showMessageDialog(m_screen, QStringLiteral("Warning"), QStringLiteral("Please Logout, Then Add Users"),
                      QStringLiteral("Dismiss"), true);
}

void homePageState::alertContact() {
    showContactDialog(m_screen, true);
}

// The dialog receives the same gate that end() starts, and a guarded pointer, so a submit after
// this object is gone does nothing.
void homePageState::AddUserAlert() {
    QPointer<homePageState> self(this);
    openAddUserDialog(
        m_screen,
        [self] {
            if (self)
                self->end();
        },
        &m_submission);
}

QCoro::Task<> homePageState::end() {
    // A second submit during a running one gets no run and returns. The local run lives until the
    // coroutine ends, across the wait below.
    auto run = m_submission.tryStart();
    if (!run)
        co_return;
    QPointer<homePageState> self(this);
    // Named, not a temporary in the call: GCC 12 destroys a braced temporary passed to a
    // coroutine twice.
    CredentialSubmission addUser{.operation = QStringLiteral("Add user"),
                                 .probeFirst = false,
                                 .demandsMessage = false,
                                 .sayNoInternet = {}};
    const auto reply = co_await submitCredentials(m_screen, std::move(addUser));
    if (!reply || !self || isGone())
        co_return;
    // Reached only with a reply in hand and the dashboard still open, so on the early return this
    // method leaves the typed fields alone.
    TextControllers::clearAll();
    NavigationContol::NavigationPushandRemove(m_screen, new UserProfiles);
}

// Reached from the route's closed signal and from both destructors, whichever comes first; later
// calls return at once.
void homePageState::dispose() {
    if (m_removed)
        return;
    // Set before the steps below, so that isGone() already holds for anything they set off.
    m_removed = true;
    // The connections are cut before the control is released, so nothing it emits on the way out
    // reaches this object or the screen.
    for (auto& subscription : m_subscriptions)
        disconnect(subscription);
    m_subscriptions.clear();
    disconnect(m_loadingSubscription);
    // The title handler is disconnected by now, so a late title cannot bring the old count back.
    AppTray::reportUnreadCount(0);
    if (m_webController)
        BrowserEngine::release(std::move(m_webController));
    ConnectivityMonitor::cancel(m_connectivitySubscription);
    // Leaving the page ends its full-screen element without a word from the control.
    if (auto manager = std::exchange(m_fullScreenWindow, nullptr))
        manager->setFullScreen(false);
}

homePage::homePage(QString link, QWidget* parent)
    : QWidget(parent)
    , m_state(new homePageState(this, std::move(link))) {
    setAccessibleName(QStringLiteral("Dashboard"));
    setAutoFillBackground(true);
    auto palette = this->palette();
    palette.setColor(QPalette::Window, theme::surface);
    setPalette(palette);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Needs the layout set above and precedes the set-up, because a coroutine runs in its caller
    // until its first real wait and may call compositeView() straight away.
    showSettingUp();

    // Both started here and not waited for: connectivity is watched during the set-up too.
    m_state->initPlatformState();
    m_state->check_internet();
}

// m_state is a child as well and still alive here; its own destructor calls dispose() again
// without effect.
homePage::~homePage() {
    // Before the children go: the browser's view is one of them.
    m_state->dispose();
}

// Ties disposal to the route as soon as the screen is placed in one. The unique connection keeps a
// repeated parent change from connecting twice; a parent that is not a Route is ignored.
bool homePage::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) {
        // Removal from the stack comes before the page is deleted.
        if (auto* route = qobject_cast<Route*>(parentWidget()))
            connect(route, &Route::closed, m_state, &homePageState::dispose, Qt::UniqueConnection);
    }
    return QWidget::event(event);
}

QPushButton* homePage::Bt(const QString& label, std::function<void()> action, const QKeySequence& shortcut) {
    return DashboardToolbar::button(m_ready, label, std::move(action), shortcut);
}

// The circle is made on the first call and reused. The cast of layout() relies on the constructor
// having installed a QVBoxLayout.
void homePage::showSettingUp() {
    if (!m_progress) {
        m_progress = new CircularProgress(56, 8, theme::accent);
        m_progress->setObjectName(QStringLiteral("setUpProgress"));
        m_progress->setAccessibleName(QStringLiteral("Loading"));
        static_cast<QVBoxLayout*>(layout())->addWidget(m_progress, 1, Qt::AlignCenter);
    }
    m_progress->show();
    if (m_ready)
        m_ready->hide();
}

// Called once, by the first showReady(). The handlers look up m_state when they are invoked, not
// here.
void homePage::buildReady() {
    m_ready = new QWidget;
    m_ready->setObjectName(QStringLiteral("dashboard"));
    auto* column = new QVBoxLayout(m_ready);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    DashboardToolbar::Handlers handlers;
    handlers.home = [this] { m_state->home(); };
    handlers.addUser = [this] { m_state->addUser(); };
    handlers.contact = [this] { m_state->alertContact(); };
    handlers.refresh = [this] { m_state->refresh(); };
    handlers.logout = [this] { m_state->logout(); };
    handlers.pageAction = [this](WebControl::PageAction action) { m_state->pageAction(action); };
    handlers.notificationsEnabled = [this] { return m_state->notificationsEnabled(); };
    handlers.setNotificationsEnabled = [this](bool enabled) { m_state->setNotificationsEnabled(enabled); };
    handlers.printing = [this] { m_state->openPrinting(); };
    handlers.spellingLanguages = [this] { return m_state->spellingLanguages(); };
    handlers.setSpellingLanguages = [this](const QStringList& languages) {
        m_state->setSpellingLanguages(languages);
    };
    handlers.shippedSpellingLanguages = [] { return spelling::shippedLanguages(); };
    m_toolbar = new DashboardToolbar(m_ready, std::move(handlers));
    column->addWidget(m_toolbar);

    // The bar shares the browser's cell, over its top edge, so the page does not move
    // when it comes and goes.
    m_browserArea = new QWidget;
    m_browserArea->setObjectName(QStringLiteral("browserArea"));
    m_browserLayout = new QGridLayout(m_browserArea);
    m_browserLayout->setContentsMargins(0, 0, 0, 0);
    m_browserLayout->setSpacing(0);
    auto* bar = new LinearProgress(theme::accent);
    // Over the browser, each frame of the bar has the whole window composed again; without
    // a capable GPU that falls to the processor loading the page, so the bar draws fewer.
    bar->setFrameInterval(50);
    m_loadingBar = bar;
    m_loadingBar->setObjectName(QStringLiteral("loadingBar"));
    m_loadingBar->setAccessibleName(QStringLiteral("Page loading"));
    m_loadingBar->hide();
    m_browserLayout->addWidget(m_loadingBar, 0, 0, Qt::AlignTop);
    column->addWidget(m_browserArea, 1);

    static_cast<QVBoxLayout*>(layout())->addWidget(m_ready, 1);
}

// Null until buildReady() has run, as are the menus and actions below, so callers must test the
// result.
QWidget* homePage::toolbar() const {
    return m_toolbar;
}

QMenu* homePage::pageMenu() const {
    return m_toolbar ? m_toolbar->pageMenu() : nullptr;
}

QAction* homePage::pageAction(WebControl::PageAction action) const {
    return m_toolbar ? m_toolbar->pageAction(action) : nullptr;
}

QAction* homePage::printingAction() const {
    return m_toolbar ? m_toolbar->printingAction() : nullptr;
}

QAction* homePage::notificationsAction() const {
    return m_toolbar ? m_toolbar->notificationsAction() : nullptr;
}

QMenu* homePage::spellingMenu() const {
    return m_toolbar ? m_toolbar->spellingMenu() : nullptr;
}

void homePage::setLoading(bool loading) {
    if (m_loadingBar) {
        m_loadingBar->setVisible(loading);
        // The browser joins the same grid cell after the bar and would otherwise cover it.
        m_loadingBar->raise();
    }
}

void homePage::showReady(QWidget* browser, bool loading) {
    if (!m_ready)
        buildReady();
    // showReady() runs again on every address change; the parent test keeps the view from being
    // added to the grid each time. A view new to this parent has to be shown explicitly, as the
    // area may already be visible.
    if (browser && browser->parentWidget() != m_browserArea) {
        m_browserLayout->addWidget(browser, 0, 0);
        browser->show();
    }
    setLoading(loading);
    // Both widgets have stretch 1 in the page's layout, so leaving the circle visible would split
    // the height with the dashboard.
    if (m_progress)
        m_progress->hide();
    m_ready->show();
}
