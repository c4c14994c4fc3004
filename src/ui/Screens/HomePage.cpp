#include "HomePage.h"

#include "core/AppServices.h"
#include "core/Controllers/DashboardAddress.h"
#include "core/Controllers/TextControllers.h"
#include "core/Diagnostics.h"
#include "core/platform/ConnectivityMonitor.h"
#include "theme/Theme.h"
#include "ui/Components/AboutDialog.h"
#include "ui/Components/AddUserDialog.h"
#include "ui/Components/AlertDialog.h"
#include "ui/Components/ContactDialog.h"
#include "ui/Components/CredentialSubmission.h"
#include "ui/Components/ProgressIndicators.h"
#include "ui/Controllers/NavigationContol.h"
#include "ui/Controllers/PageStack.h"
#include "ui/Screens/NoConnection.h"
#include "ui/Screens/UsersProfiles.h"
#include "ui/platform/BrowserEngine.h"
#include "ui/platform/WindowManager.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString textOf(const QVariant& value) {
    return value.isValid() ? value.toString() : QStringLiteral("null");
}

// Disposes of a browser control that its screen has let go, and frees it once that has
// finished. Parented to the application, it is freed at exit at the latest.
QCoro::Task<> disposeAndRelease(std::unique_ptr<WebControl> control) {
    control->setParent(QCoreApplication::instance());
    co_await control->dispose();
    // Not deleted on the spot: the set-up may still be suspended in one of its steps.
    control.release()->deleteLater();
}

} // namespace

homePageState::homePageState(homePage* screen, QString link)
    : QObject(screen)
    , m_screen(screen)
    , m_link(std::move(link))
    , m_webController(BrowserEngine::createControl(m_link))
    , m_currentUrl(dashboardSignInPage())
    , m_noConnectionResult(QStringLiteral("0")) {
    m_webController->setPermissionRequestedHandler(
        [this](const QString& url, WebControl::PermissionKind kind, bool userInitiated) {
            return onPermissionRequested(url, kind, userInitiated);
        });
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

bool homePageState::isGone() const {
    return m_removed || !m_screen;
}

QCoro::Task<> homePageState::initPlatformState() {
    QPointer<homePageState> self(this);
    // True when the set-up must end here: a step failed, or the screen was removed
    // meanwhile and has handed its control to disposal, after which no step may run.
    const auto ends = [&self](const std::optional<WebControlError>& error) {
        if (!self || self->isGone())
            return true;
        if (error)
            self->showSetUpError(*error);
        return error.has_value();
    };

    if (ends(co_await m_webController->initialize()))
        co_return;
    m_subscriptions.append(
        connect(m_webController.get(), &WebControl::urlChanged, this, [this](const QString& url) {
            m_currentUrl = url;
            compositeView();
        }));
    m_subscriptions.append(connect(m_webController.get(), &WebControl::fullScreenChanged, this,
                                   &homePageState::onFullScreenChanged));
    if (ends(co_await m_webController->setBackgroundColor(WebControl::transparentBackground)))
        co_return;
    if (ends(co_await m_webController->setPopupWindowPolicy(WebControl::OpenInNewWindow)))
        co_return;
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
    m_fullScreenWindow = containsFullScreenElement ? manager : nullptr;
    manager->setFullScreen(containsFullScreenElement);
    // Esc belongs to the page except while it shows something in full screen.
    if (auto* leave = m_screen->pageAction(WebControl::PageAction::ExitFullScreen))
        leave->setEnabled(containsFullScreenElement);
}

void homePageState::showSetUpError(const WebControlError& error) {
    // Shown once the frame under way has been drawn.
    QMetaObject::invokeMethod(
        this,
        [this, error] {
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
        },
        Qt::QueuedConnection);
}

void homePageState::check_internet() {
    m_connectivitySubscription = AppServices::subscribeToConnectivity(
        this, [this](const QString& kind) { onConnectivityChanged(kind); });
}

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

void homePageState::logout() {
    // The next merchant at this computer finds none of this profile's cookies or storage.
    if (m_webController)
        m_webController->clearCookiesAndStorage();
    NavigationContol::NavigationPushandRemove(m_screen, new UserProfiles);
}

void homePageState::alert() {
    showMessageDialog(m_screen, QStringLiteral("Warning"), QStringLiteral("Please Logout, Then Add Users"),
                      QStringLiteral("Dismiss"), true);
}

void homePageState::alertContact() {
    showContactDialog(m_screen, true);
}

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
    auto run = m_submission.tryStart();
    if (!run)
        co_return;
    QPointer<homePageState> self(this);
    // Named, not a temporary in the call: GCC 12 destroys a braced temporary passed to a
    // coroutine twice.
    CredentialSubmission addUser{QStringLiteral("Add user"), false, false, {}};
    const auto reply = co_await submitCredentials(m_screen, std::move(addUser));
    if (!reply || !self || isGone())
        co_return;
    TextControllers::clearAll();
    NavigationContol::NavigationPushandRemove(m_screen, new UserProfiles);
}

WebControl::PermissionDecision homePageState::onPermissionRequested(const QString&,
                                                                    WebControl::PermissionKind, bool) {
    return WebControl::PermissionDecision::NoDecision;
}

void homePageState::dispose() {
    if (m_removed)
        return;
    m_removed = true;
    for (auto& subscription : m_subscriptions)
        disconnect(subscription);
    m_subscriptions.clear();
    disconnect(m_loadingSubscription);
    if (m_webController) {
        m_webController->setPermissionRequestedHandler({});
        disposeAndRelease(std::move(m_webController));
    }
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
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    showSettingUp();

    // Both started here and not waited for: connectivity is watched during the set-up too.
    m_state->initPlatformState();
    m_state->check_internet();
}

homePage::~homePage() {
    // Before the children go: the browser's view is one of them.
    m_state->dispose();
}

bool homePage::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) {
        // Removal from the stack comes before the page is deleted.
        if (auto* route = qobject_cast<Route*>(parentWidget()))
            connect(route, &Route::closed, m_state, &homePageState::dispose, Qt::UniqueConnection);
    }
    return QWidget::event(event);
}

QPushButton* homePage::Bt(const QString& label, std::function<void()> action, const QKeySequence& shortcut) {
    auto* button = new QPushButton(label);
    button->setAccessibleName(label);
    if (!shortcut.isEmpty()) {
        button->setToolTip(QStringLiteral("%1 (%2)").arg(label, shortcut.toString(QKeySequence::NativeText)));
        // On the dashboard rather than the button, so that the keys work wherever the focus is
        // in it, the page included, and not while a dialog holds it.
        auto* keys = new QAction(button);
        keys->setShortcut(shortcut);
        keys->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(keys, &QAction::triggered, button, &QPushButton::click);
        m_ready->addAction(keys);
    }
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(theme::onDarkButtonStyle(QStringLiteral("padding: 10px 16px; font-size: 14px;")));
    if (action)
        connect(button, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
    return button;
}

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

void homePage::buildReady() {
    m_ready = new QWidget;
    m_ready->setObjectName(QStringLiteral("dashboard"));
    auto* column = new QVBoxLayout(m_ready);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_toolbar = new QWidget;
    m_toolbar->setObjectName(QStringLiteral("toolbar"));
    m_toolbar->setAccessibleName(QStringLiteral("Toolbar"));
    m_toolbar->setAutoFillBackground(true);
    auto palette = m_toolbar->palette();
    palette.setColor(QPalette::Window, theme::toolbar);
    m_toolbar->setPalette(palette);
    m_toolbar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(m_toolbar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(Bt(
        QStringLiteral("Home"), [this] { m_state->home(); }, QKeySequence(Qt::ALT | Qt::Key_Home)));
    row->addWidget(Bt(
        QStringLiteral("Add User"), [this] { m_state->addUser(); }, QKeySequence(Qt::CTRL | Qt::Key_N)));
    row->addWidget(Bt(
        QStringLiteral("Contact"), [this] { m_state->alertContact(); }, QKeySequence(Qt::Key_F1)));
    row->addWidget(Bt(
        QStringLiteral("Refresh"), [this] { m_state->refresh(); }, QKeySequence(Qt::Key_F5)));
    row->addStretch(1);
    auto* more = Bt(QStringLiteral("More"), {}, QKeySequence(Qt::ALT | Qt::Key_F));
    more->setAccessibleDescription(QStringLiteral("Print, find in page, zoom"));
    row->addWidget(more);
    row->addWidget(Bt(
        QStringLiteral("Logout"), [this] { m_state->logout(); },
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L)));
    column->addWidget(m_toolbar);
    addPageActions(more);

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

QAction* homePage::addPageAction(const QString& text, const QList<QKeySequence>& keys,
                                 std::function<void()> run) {
    auto* action = new QAction(text, m_ready);
    // A key twice in one action is ambiguous to Qt and does nothing: the platform's Back may be
    // Alt+Left itself.
    QList<QKeySequence> distinct;
    for (const auto& key : keys)
        if (!distinct.contains(key))
            distinct.append(key);
    action->setShortcuts(distinct);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
    m_ready->addAction(action);
    return action;
}

void homePage::addPageActions(QPushButton* menuButton) {
    using Action = WebControl::PageAction;
    m_pageMenu = new QMenu(menuButton);
    m_pageMenu->setObjectName(QStringLiteral("pageMenu"));
    m_pageMenu->setAccessibleName(QStringLiteral("More"));
    const auto entry = [this](Action action, const QString& text, const QList<QKeySequence>& keys) {
        auto* item = addPageAction(text, keys, [this, action] { m_state->pageAction(action); });
        m_pageActions.insert(action, item);
        return item;
    };
    m_pageMenu->addAction(
        entry(Action::Find, QStringLiteral("Find in Page…"), {QKeySequence(Qt::CTRL | Qt::Key_F)}));
    m_pageMenu->addAction(
        entry(Action::Print, QStringLiteral("Print…"), {QKeySequence(Qt::CTRL | Qt::Key_P)}));
    m_pageMenu->addAction(entry(Action::SaveAsPdf, QStringLiteral("Save as PDF…"),
                                {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)}));
    m_pageMenu->addSeparator();
    // Ctrl+= as well: on most layouts plus needs Shift.
    m_pageMenu->addAction(
        entry(Action::ZoomIn, QStringLiteral("Zoom In"),
              {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)}));
    m_pageMenu->addAction(
        entry(Action::ZoomOut, QStringLiteral("Zoom Out"), {QKeySequence(Qt::CTRL | Qt::Key_Minus)}));
    m_pageMenu->addAction(
        entry(Action::ZoomReset, QStringLiteral("Actual Size"), {QKeySequence(Qt::CTRL | Qt::Key_0)}));
    m_pageMenu->addSeparator();
    m_pageMenu->addAction(entry(Action::Back, QStringLiteral("Back"),
                                {QKeySequence(Qt::ALT | Qt::Key_Left), QKeySequence::Back}));
    m_pageMenu->addAction(entry(Action::Forward, QStringLiteral("Forward"),
                                {QKeySequence(Qt::ALT | Qt::Key_Right), QKeySequence::Forward}));
    // A setting of the web profile: the menu shows it as it is each time it opens.
    m_pageMenu->addSeparator();
    m_notificationsAction = new QAction(QStringLiteral("Notifications"), m_ready);
    m_notificationsAction->setCheckable(true);
    m_notificationsAction->setToolTip(QStringLiteral("Show the dashboard's notifications"));
    connect(m_notificationsAction, &QAction::triggered, this,
            [this](bool checked) { m_state->setNotificationsEnabled(checked); });
    connect(m_pageMenu, &QMenu::aboutToShow, this,
            [this] { m_notificationsAction->setChecked(m_state->notificationsEnabled()); });
    m_pageMenu->addAction(m_notificationsAction);
    addAboutEntry(m_pageMenu, this);
    // Not in the menu: only while the page shows something in full screen.
    entry(Action::ExitFullScreen, QStringLiteral("Exit Full Screen"), {QKeySequence(Qt::Key_Escape)})
        ->setEnabled(false);
    // F5 is the Refresh button's own.
    addPageAction(QStringLiteral("Reload"), {QKeySequence(Qt::CTRL | Qt::Key_R)},
                  [this] { m_state->refresh(); });
    connect(menuButton, &QPushButton::clicked, m_pageMenu, [this, menuButton] {
        m_pageMenu->popup(menuButton->mapToGlobal(QPoint(menuButton->width(), menuButton->height())) -
                          QPoint(m_pageMenu->sizeHint().width(), 0));
    });
}

QAction* homePage::pageAction(WebControl::PageAction action) const {
    return m_pageActions.value(action);
}

void homePage::setLoading(bool loading) {
    if (m_loadingBar) {
        m_loadingBar->setVisible(loading);
        m_loadingBar->raise();
    }
}

void homePage::showReady(QWidget* browser, bool loading) {
    if (!m_ready)
        buildReady();
    if (browser && browser->parentWidget() != m_browserArea) {
        m_browserLayout->addWidget(browser, 0, 0);
        browser->show();
    }
    setLoading(loading);
    if (m_progress)
        m_progress->hide();
    m_ready->show();
}
