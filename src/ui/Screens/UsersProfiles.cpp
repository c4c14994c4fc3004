/*
 * Builds the profiles screen and runs its flows: loading, opening and removing profiles, and
 * adding a user. The widget only lays out the side panel and the grid and forwards presses to its
 * state object, whose coroutines do the work. Loading, opening and removing first probe the
 * internet, and each coroutine tests a guarded pointer after its waits, because the screen may
 * have gone meanwhile. A successful load replaces the list, signals the grid and prepares the
 * first card's dashboard; removing a profile or adding a user ends in a new load.
 */
#include "UsersProfiles.h"

#include "core/AppServices.h"
#include "core/Controllers/APIControllers.h"
#include "core/Controllers/DashboardAddress.h"
#include "core/Controllers/TextControllers.h"
#include "theme/Theme.h"
#include "ui/Components/AboutDialog.h"
#include "ui/Components/AddUserDialog.h"
#include "ui/Components/AlertDialog.h"
#include "ui/Components/AppLogo.h"
#include "ui/Components/BackgroundEntries.h"
#include "ui/Components/ContactDialog.h"
#include "ui/Components/CredentialSubmission.h"
#include "ui/Components/DashboardRefusal.h"
#include "ui/Components/FailedCall.h"
#include "ui/Components/Fonts.h"
#include "ui/Components/Loader.h"
#include "ui/Components/ProfileGrid.h"
#include "ui/Controllers/NavigationContol.h"
#include "ui/Controllers/PageStack.h"
#include "ui/Screens/HomePage.h"
#include "ui/platform/BrowserEngine.h"
#include "ui/platform/EngineWarmUp.h"
#include "ui/platform/FirstScreen.h"
#include "webcontrol/WebControl.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace {
constexpr int logoSize = 72;

// Draws at the display's physical size so that the logo stays sharp: at a ratio of 2 the pixmap is
// 144 by 144 pixels. The ratio is set before the painter opens, so the drawing still counts in
// units of 72 by 72.
QIcon roundedLogo() {
    const auto logo = appLogo();
    const auto ratio = qApp->devicePixelRatio();
    QPixmap rounded(QSize(logoSize, logoSize) * ratio);
    rounded.setDevicePixelRatio(ratio);
    // A new pixmap starts with undefined pixels, and the clip leaves the corners undrawn, so
    // without this fill they could show garbage.
    rounded.fill(Qt::transparent);
    QPainter painter(&rounded);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, logoSize, logoSize), 14, 14);
    painter.setClipPath(clip);
    painter.drawPixmap(QRect(0, 0, logoSize, logoSize), logo);
    return QIcon(rounded);
}

} // namespace

// Screen

UserProfiles::UserProfiles(QWidget* parent)
    : QWidget(parent)
    , m_state(new UserProfilesState(this)) {
    setAccessibleName(QStringLiteral("User profiles"));
    setAutoFillBackground(true);
    auto palette = this->palette();
    palette.setColor(QPalette::Window, theme::page);
    setPalette(palette);

    // resizeEvent uses m_side and m_grid unchecked, and neither has an initial value, so both must
    // be set before the screen can receive a size. Both builders connect to m_state, which the
    // initialiser list has already made.
    m_side = buildSidePanel();
    m_side->setParent(this);

    m_grid = ListData(m_state->profiles());
    m_grid->setParent(this);
    m_grid->setObjectName(QStringLiteral("profilesGrid"));
    m_grid->setAccessibleName(QStringLiteral("Profiles"));
    // Connected before the first load starts, so that its reply cannot miss the grid.
    connect(m_state, &UserProfilesState::profilesChanged, m_grid,
            [this] { m_grid->setProfiles(m_state->profiles()); });
    // Started before the first frame; nothing waits for it.
    m_state->usersProfiles();
    FirstScreen::shown(this);
}

QWidget* UserProfiles::buildSidePanel() {
    auto* panel = new QFrame;
    panel->setObjectName(QStringLiteral("sidePanel"));
    // The name selector keeps this style off the panel's children. Only the right corners are
    // rounded, since the panel sits against the screen's left edge.
    panel->setStyleSheet(QStringLiteral("#sidePanel { background: %1; border-top-right-radius: %2px;"
                                        " border-bottom-right-radius: %2px; }")
                             .arg(theme::sidePanel.name())
                             .arg(theme::sidePanelRadius));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(8, 16, 8, 16);
    column->setSpacing(0);
    // This stretch and the equal one at the end keep the logo and the buttons centred vertically.
    column->addStretch(1);

    auto* logo = new QPushButton;
    logo->setObjectName(QStringLiteral("logo"));
    logo->setAccessibleName(QStringLiteral("Reload profiles"));
    logo->setToolTip(QStringLiteral("Reload profiles"));
    logo->setFlat(true);
    logo->setIcon(roundedLogo());
    logo->setIconSize({logoSize, logoSize});
    logo->setFixedSize(logoSize, logoSize);
    logo->setCursor(Qt::PointingHandCursor);
    logo->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; }"));
    connect(logo, &QPushButton::clicked, m_state, [this] { m_state->usersProfiles(); });
    column->addWidget(logo, 0, Qt::AlignHCenter);
    column->addSpacing(28);

    // The buttons line up on their icons, as one group centred in the panel.
    auto* group = new QWidget;
    auto* buttons = new QVBoxLayout(group);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(10);
    auto* addUser = Bt(
        QStringLiteral("Add User"), [this] { m_state->alert(); }, QStringLiteral("home_filled"));
    auto* contact = Bt(
        QStringLiteral("Contact"), [this] { m_state->alertContact(); },
        QStringLiteral("contact_page_rounded"));
    auto* logout = Bt(
        QStringLiteral("Logout"),
        [this] { m_state->alertLogout(QStringLiteral("You are Already Logout"), QStringLiteral("Logout")); },
        QStringLiteral("logout"));
    for (auto* button : {addUser, contact, logout, buildMoreButton()})
        buttons->addWidget(button, 0, Qt::AlignLeft);
    column->addWidget(group, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return panel;
}

QPushButton* UserProfiles::buildMoreButton() {
    // The action is empty because the click needs the menu, which is made below and connected
    // separately.
    auto* more = Bt(QStringLiteral("More"), {}, QStringLiteral("more_vert"));
    more->setObjectName(QStringLiteral("moreButton"));
    more->setAccessibleDescription(
        QStringLiteral("Running in the background, start with the computer, About"));
    m_moreMenu = new QMenu(more);
    m_moreMenu->setObjectName(QStringLiteral("profilesMenu"));
    m_moreMenu->setAccessibleName(QStringLiteral("More"));
    addBackgroundEntries(m_moreMenu, this);
    m_moreMenu->addSeparator();
    addAboutEntry(m_moreMenu, this);
    // The point is the button's top right corner, so the menu opens beside it rather than over it.
    // popup returns at once and leaves no nested event loop in the click handler.
    connect(more, &QPushButton::clicked, m_moreMenu,
            [this, more] { m_moreMenu->popup(more->mapToGlobal(QPoint(more->width(), 0))); });
    // The dashboard's More has the same keys.
    const QKeySequence keys(Qt::ALT | Qt::Key_F);
    more->setToolTip(QStringLiteral("More (%1)").arg(keys.toString(QKeySequence::NativeText)));
    auto* press = new QAction(more);
    press->setShortcut(keys);
    press->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(press, &QAction::triggered, more, &QPushButton::click);
    // The shortcut's scope follows the widget that the action is added to. Adding it to the
    // screen, not to the button, lets the keys work while the focus is on the screen or anything
    // inside it.
    addAction(press);
    return more;
}

// No layout manages the two parts, so they are placed here. The division rounds the panel down and
// the grid takes the remainder, leaving no gap: at a width of 1000 the panel gets 166 and the grid
// 834.
void UserProfiles::resizeEvent(QResizeEvent*) {
    const auto sideWidth = width() / 6;
    m_side->setGeometry(0, 0, sideWidth, height());
    m_grid->setGeometry(sideWidth, 0, width() - sideWidth, height());
}

// State

UserProfilesState::UserProfilesState(UserProfiles* screen)
    : QObject(screen)
    , m_screen(screen) {}

UserProfilesState::~UserProfilesState() {
    // A card's click took it already; anything else leaves it unused. What the next screen
    // made ready stays.
    if (!m_preparedAddress.isEmpty())
        BrowserEngine::releasePreparedFor(m_preparedAddress);
}

void UserProfilesState::prepareLikelyDashboard() {
    // What a sign-in that led here made ready has no use.
    BrowserEngine::releaseSignInControl();
    // The sign-in control is released above this test, so that happens for an empty list too.
    if (m_profiles.isEmpty())
        return;
    const auto linkCode = m_profiles.first().linkCodeText();
    if (!linkCode)
        return;
    // After the engine's start, which waited for a quiet moment: only the page's own
    // start remains, and it does not come between the merchant's presses on a busy screen.
    // Not once a card has been opened meanwhile.
    m_preparedAddress = dashboardSignInAddress(*linkCode);
    // The callback reads m_preparedAddress when it runs, not when it is registered. If a reload
    // changes the first card before the engine is ready, the latest address is the one prepared.
    EngineWarmUp::instance().whenPrepared(this, [this] {
        if (PageStack::isTopScreen(m_screen))
            BrowserEngine::prepareControl(m_preparedAddress);
    });
}

void UserProfilesState::failed(const QString& operation, const Failure& failure) {
    showFailedCall(m_screen, operation, failure);
}

void UserProfilesState::sayNoInternet() {
    showNoInternetDialog(m_screen, QStringLiteral("Dismiss"));
}

// Callers can simply return on false: either the dialog has been shown already or this state is
// gone.
QCoro::Task<bool> UserProfilesState::reachableOrSaySo() {
    QPointer<UserProfilesState> self(this);
    const bool reachable = co_await AppServices::hasInternet();
    if (!self)
        co_return false;
    if (!reachable)
        sayNoInternet();
    co_return reachable;
}

QCoro::Task<> UserProfilesState::usersProfiles() {
    QPointer<UserProfilesState> self(this);
    if (!co_await reachableOrSaySo() || !self)
        co_return;

    const auto text = co_await apiControllers::getUserProfiles();
    if (!self)
        co_return;
    // A failed call and an unreadable reply are both reported, and both leave m_profiles and the
    // cards untouched.
    if (!text) {
        failed(QStringLiteral("Loading the profiles"), text.failure());
        co_return;
    }
    const auto reply = readProfilesReply(*text);
    if (!reply) {
        failed(QStringLiteral("Loading the profiles"), reply.failure());
        co_return;
    }
    // A refused list is ignored: the cards stay as they were.
    if (!reply->succeeded)
        co_return;
    // Stored before the signal, because the grid's handler takes no argument and reads the list
    // back through profiles().
    m_profiles = reply->profiles;
    emit profilesChanged();
    prepareLikelyDashboard();
}

QCoro::Task<> UserProfilesState::removeUser(LinkCode linkCode) {
    QPointer<UserProfilesState> self(this);
    if (!co_await reachableOrSaySo() || !self)
        co_return;
    // Taken only after the probe, so an unreachable internet never raises the overlay.
    auto busy = Load::hold(m_screen);
    const auto text = co_await apiControllers::deleteUserProfile(linkCode);
    // Before anything else: the overlay must go even when the screen has gone meanwhile.
    busy.hide();
    if (!self)
        co_return;
    // Folds a failed call and an unreadable reply into one result, so that both share the error
    // branch below.
    const auto read = text ? readCodeAndMessage(*text) : Result<CodeAndMessage>(text.failure());
    if (!read) {
        failed(QStringLiteral("Removing a profile"), read.failure());
        co_return;
    }
    if (read->succeeded()) {
        // What the profile's dashboards kept goes with it, once none is open; a numeric
        // code's too, which a sign-in link may have carried.
        BrowserEngine::releasePrepared();
        // The dashboard made ready may belong to this very profile, so it is released before the
        // data is removed. The reload below prepares one for the new first card.
        BrowserEngine::removeWebData(linkCode.keyText());
        // Not awaited: the load carries on while the message below is shown.
        usersProfiles();
    }
    // A refusal arrives here too, with the backend's own message and the list unchanged.
    alertLogout(read->message, QStringLiteral("Message"));
}

// The entry is taken by value because the coroutine goes on after the grid's signal has returned;
// a reference could dangle after the first wait.
QCoro::Task<> UserProfilesState::openProfile(ProfileEntry entry) {
    QPointer<UserProfilesState> self(this);
    if (!co_await reachableOrSaySo() || !self)
        co_return;
    const auto linkCode = entry.linkCodeText();
    if (!linkCode) {
        failed(QStringLiteral("Opening a profile"), linkCode.failure());
        co_return;
    }
    // Built by the same function as in prepareLikelyDashboard, so for the first card the text
    // equals the address that was prepared, as long as its link code is the same.
    const auto address = dashboardSignInAddress(*linkCode);
    // Tested before the dashboard is created, so a refusal leaves the profiles on screen.
    if (!mayOpenDashboardOn(m_screen, address))
        co_return;
    NavigationContol::NavigationPushandRemove(m_screen, new homePage(address));
}

QCoro::Task<> UserProfilesState::end() {
    auto run = m_submission.tryStart();
    if (!run)
        co_return;
    QPointer<UserProfilesState> self(this);
    // Named, not a temporary in the call: GCC 12 destroys a braced temporary passed to a
    // coroutine twice.
    CredentialSubmission addUser{.operation = QStringLiteral("Adding a user"),
                                 .probeFirst = true,
                                 .demandsMessage = true,
                                 .sayNoInternet = [self] {
                                     // Copies the guarded pointer instead of capturing this, since
                                     // the probe may answer after the screen has gone.
                                     if (self)
                                         self->sayNoInternet();
                                 }};
    const auto reply = co_await submitCredentials(m_screen, std::move(addUser));
    // Without a reply this function neither clears the fields nor closes the dialog.
    if (!reply || !self)
        co_return;
    TextControllers::clearAll();
    // Null when the dialog was destroyed during the submission; there is then nothing left to
    // close.
    if (m_addUser)
        NavigationContol::pop(m_addUser->content());
    usersProfiles();
    // Comes after the pop, so the message does not open while the add-user dialog is still in
    // place. A reply without a message gives an empty text.
    alertLogout(reply->message.value_or(QString()), QStringLiteral("Message"));
}

// The grid is returned without a parent, so the caller must give it one. Its signals go straight
// to m_state, and a new list reaches it only through setProfiles.
ProfileGrid* UserProfiles::ListData(const QList<ProfileEntry>& list) {
    auto* grid = new ProfileGrid;
    grid->setProfiles(list);
    connect(grid, &ProfileGrid::openRequested, m_state,
            [this](const ProfileEntry& entry) { m_state->openProfile(entry); });
    connect(grid, &ProfileGrid::removeRequested, m_state,
            [this](const ProfileEntry& entry) { m_state->removeUser(entry.linkCode); });
    return grid;
}

QPushButton* UserProfiles::Bt(const QString& label, std::function<void()> action, const QString& icon) {
    auto* button = new QPushButton(label);
    button->setAccessibleName(label);
    button->setIcon(materialIcon(icon, theme::white));
    button->setIconSize({22, 22});
    button->setFont(theme::pixelFont(15));
    button->setCursor(Qt::PointingHandCursor);
    // The text starts a small gap after the icon.
    button->setStyleSheet(theme::onDarkButtonStyle(
        QStringLiteral("border-radius: %1px; padding: 8px 14px 8px 10px; text-align: left;")
            .arg(theme::chipRadius)));
    // Calling an empty std::function throws, so a button without an action gets no connection.
    if (action)
        connect(button, &QPushButton::clicked, m_state, [action = std::move(action)] { action(); });
    return button;
}

// Logs nobody out: it shows whatever title and text it is given. The Logout button passes fixed
// words, while removeUser and end pass the backend's message.
void UserProfilesState::alertLogout(const QString& text, const QString& title) {
    showMessageDialog(m_screen, title, text, QStringLiteral("Dismiss"), false);
}

void UserProfilesState::alertContact() {
    showContactDialog(m_screen, false);
}

void UserProfilesState::alert() {
    QPointer<UserProfilesState> self(this);
    // Kept so that end can close this very dialog after a successful submission. The gate handed
    // over is the one that end holds while it runs.
    m_addUser = openAddUserDialog(
        m_screen,
        [self] {
            if (self)
                self->end();
        },
        &m_submission);
}
