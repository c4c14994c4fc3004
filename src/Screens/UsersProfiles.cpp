/*
 * Shows the profiles in a grid beside a panel of actions, and handles loading, opening, removing
 * and adding them. UserProfiles lays out the widgets; clicks go to UserProfilesState, whose
 * coroutines probe the internet, call the API, decode the reply and then update the list, open a
 * dialog or navigate. A completed load emits profilesChanged, on which the grid takes the list
 * again; removing and adding reach the grid through a new load. The state is a child of the screen
 * and can go during a wait, so the coroutines test a guarded pointer to it after resuming.
 */
#include "UsersProfiles.h"

#include "AppServices.h"
#include "Components/AddUserDialog.h"
#include "Components/AlertDialog.h"
#include "Components/ContactDialog.h"
#include "Components/FailedCall.h"
#include "Components/Fonts.h"
#include "Components/Loader.h"
#include "Components/ProfileGrid.h"
#include "Components/Toast.h"
#include "Controllers/APIControllers.h"
#include "Controllers/NavigationContol.h"
#include "Controllers/PageStack.h"
#include "Controllers/TextControllers.h"
#include "Screens/HomePage.h"
#include "platform/ReachabilityProbe.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace {
const QColor panelColor(0x0d, 0x2c, 0x54);
const QColor pageColor(0xf1, 0xf4, 0xf9);

constexpr int logoSize = 72;

const auto noInternet = QStringLiteral("No Internet Connection");

QFont sizedFont(int pixelSize, bool bold = false) {
    auto font = QGuiApplication::font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// Draws the logo into a pixmap of device pixels, 144x144 at ratio 2, so that it stays sharp.
// Because the ratio is set before the painter opens, the clip and the drawing still use logical
// coordinates from 0 to 72.
QIcon roundedLogo() {
    const QPixmap logo(QStringLiteral(":/assets/images/logo.png"));
    const auto ratio = qApp->devicePixelRatio();
    QPixmap rounded(QSize(logoSize, logoSize) * ratio);
    rounded.setDevicePixelRatio(ratio);
    // A new pixmap's content is undefined; without this the corners outside the clip would show
    // it.
    rounded.fill(Qt::transparent);
    QPainter painter(&rounded);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, logoSize, logoSize), 14, 14);
    painter.setClipPath(clip);
    painter.drawPixmap(QRect(0, 0, logoSize, logoSize), logo);
    return QIcon(rounded);
}
// The code and message of a call's reply, both texts; a failed call stays a failure.
Result<CodeAndMessage> codeAndMessageOf(const Result<QString>& text) {
    // The call's own failure, a body that is not a JSON object and a missing or non-text member
    // all come out as one failed Result, so callers need a single test.
    if (!text)
        return text.failure();
    const auto reply = ServerReply::decode(*text);
    if (!reply)
        return reply.failure();
    return reply->codeAndMessage();
}

} // namespace

// Screen

UserProfiles::UserProfiles(QWidget* parent)
    : QWidget(parent)
    , m_state(new UserProfilesState(this)) {
    setAccessibleName(QStringLiteral("User profiles"));
    setAutoFillBackground(true);
    auto palette = this->palette();
    palette.setColor(QPalette::Window, pageColor);
    setPalette(palette);

    // Needs m_state, which the initialiser list has already created: the panel's buttons are made
    // by it and connected to it.
    m_side = buildSidePanel();
    m_side->setParent(this);

    // The side panel and the grid are in no layout; resizeEvent places them, so both must be
    // created in this constructor.
    m_grid = m_state->ListData(m_state->profiles());
    m_grid->setParent(this);
    m_grid->setObjectName(QStringLiteral("profilesGrid"));
    m_grid->setAccessibleName(QStringLiteral("Profiles"));
    // The signal is only a notice: the slot fetches the current list from the state. With the grid
    // as context, the connection ends when the grid goes.
    connect(m_state, &UserProfilesState::profilesChanged, m_grid,
            [this] { m_grid->setProfiles(m_state->profiles()); });
    // Started before the first frame; nothing waits for it.
    m_state->usersProfiles();
}

QWidget* UserProfiles::buildSidePanel() {
    auto* panel = new QFrame;
    panel->setObjectName(QStringLiteral("sidePanel"));
    panel->setStyleSheet(QStringLiteral("#sidePanel { background: %1; border-top-right-radius: 24px;"
                                        " border-bottom-right-radius: 24px; }")
                             .arg(panelColor.name()));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(8, 16, 8, 16);
    column->setSpacing(0);
    // This stretch and the equal one after the buttons keep the contents vertically centred.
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
    // Starts the same load as the constructor does; the returned task is not waited for.
    connect(logo, &QPushButton::clicked, m_state, [this] { m_state->usersProfiles(); });
    column->addWidget(logo, 0, Qt::AlignHCenter);
    column->addSpacing(28);

    // The buttons line up on their icons, as one group centred in the panel.
    auto* group = new QWidget;
    auto* buttons = new QVBoxLayout(group);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(10);
    auto* addUser = m_state->Bt(
        QStringLiteral("Add User"), [this] { m_state->alert(); }, QStringLiteral("home_filled"));
    auto* contact = m_state->Bt(
        QStringLiteral("Contact"), [this] { m_state->alertContact(); },
        QStringLiteral("contact_page_rounded"));
    auto* logout = m_state->Bt(
        QStringLiteral("Logout"),
        [this] { m_state->alertLogout(QStringLiteral("You are Already Logout"), QStringLiteral("Logout")); },
        QStringLiteral("logout"));
    for (auto* button : {addUser, contact, logout})
        buttons->addWidget(button, 0, Qt::AlignLeft);
    column->addWidget(group, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return panel;
}

// Whole-number division: a width of 1280 gives the panel 213 and the grid the remaining 1067, so
// rounding leaves no gap between them.
void UserProfiles::resizeEvent(QResizeEvent*) {
    const auto sideWidth = width() / 6;
    m_side->setGeometry(0, 0, sideWidth, height());
    m_grid->setGeometry(sideWidth, 0, width() - sideWidth, height());
}

// State

UserProfilesState::UserProfilesState(UserProfiles* screen)
    : QObject(screen)
    , m_screen(screen) {}

void UserProfilesState::failed(const QString& operation, const Failure& failure) {
    showFailedCall(m_screen, operation, failure);
}

// Answers whether work may go on, having already shown the no-internet dialog if not. False also
// stands for a state that went during the probe, in which case no dialog is opened. Callers test
// their own pointer as well before using members.
QCoro::Task<bool> UserProfilesState::reachableOrSaySo() {
    QPointer<UserProfilesState> self(this);
    const bool reachable = co_await AppServices::instance().probe->hasInternet();
    if (!self)
        co_return false;
    if (!reachable)
        alertLogout(noInternet, QStringLiteral("Message"));
    co_return reachable;
}

// Loads the list and replaces the shown one only when the whole reply has been read; every earlier
// exit leaves the present profiles in place.
QCoro::Task<> UserProfilesState::usersProfiles() {
    QPointer<UserProfilesState> self(this);
    if (!co_await reachableOrSaySo() || !self)
        co_return;

    const auto text = co_await apiControllers::getUserProfiles();
    if (!self)
        co_return;
    if (!text) {
        failed(QStringLiteral("Loading the profiles"), text.failure());
        co_return;
    }
    const auto reply = ServerReply::decode(*text);
    if (!reply) {
        failed(QStringLiteral("Loading the profiles"), reply.failure());
        co_return;
    }
    // Tested before the message is read as a list, so an unsuccessful reply ends quietly instead
    // of failing on a message of another type. The code may be a number here: 200 passes as "200"
    // does.
    if (!reply->isSuccess())
        co_return;
    const auto list = reply->profiles();
    if (!list) {
        failed(QStringLiteral("Loading the profiles"), list.failure());
        co_return;
    }
    // One unreadable entry has already failed the whole list above, so a partial list is never
    // stored. The list must be set before the signal, since the slot reads it back.
    m_profiles = *list;
    emit profilesChanged();
}

// The link code is taken by value so that it lives in the coroutine across the waits, even if a
// reload replaces the list it came from.
QCoro::Task<> UserProfilesState::removeUser(QJsonValue linkCode) {
    QPointer<UserProfilesState> self(this);
    // Probes directly instead of through reachableOrSaySo(), because the lack of a connection
    // shares the closing dialog with the server's answer; using both would show two dialogs.
    const bool reachable = co_await AppServices::instance().probe->hasInternet();
    if (!self)
        co_return;

    QString message = noInternet;
    if (reachable) {
        Load::load(m_screen);
        const auto text = co_await apiControllers::deleteUserProfile(linkCode);
        // Before anything else: the overlay must go even when the screen has gone meanwhile.
        Load::unload();
        if (!self)
            co_return;
        const auto read = codeAndMessageOf(text);
        if (!read) {
            failed(QStringLiteral("Removing a profile"), read.failure());
            co_return;
        }
        // The server's message is shown whether or not the removal succeeded; only success reloads
        // the list, without waiting for it.
        message = read->message;
        if (read->succeeded())
            usersProfiles();
    }
    alertLogout(message, QStringLiteral("Message"));
}

// The entry is a copy, because the signal passes a reference and the list may be replaced during
// the probe.
QCoro::Task<> UserProfilesState::openProfile(ProfileEntry entry) {
    QPointer<UserProfilesState> self(this);
    if (!co_await reachableOrSaySo() || !self)
        co_return;
    // The link code's type is checked only here: loading accepts an entry with any link code, and
    // one that is not a text fails on opening.
    const auto linkCode = entry.linkCodeText();
    if (!linkCode) {
        failed(QStringLiteral("Opening a profile"), linkCode.failure());
        co_return;
    }
    // The code is appended as it stands, with no encoding: "id=7" gives the base address followed
    // by "/desktoplogin?id=7".
    const auto link =
        AppServices::instance().settings.dashboardBaseUrl + QStringLiteral("/desktoplogin?") + *linkCode;
    NavigationContol::NavigationPushandRemove(m_screen, new homePage(link));
}

// Adds a user by sending the same desktoplogin request as the sign-in screen, from the same
// TextControllers fields. Unlike the sign-in it saves nothing, and it reloads the list instead of
// changing screen.
QCoro::Task<> UserProfilesState::end() {
    QPointer<UserProfilesState> self(this);
    if (!co_await reachableOrSaySo() || !self)
        co_return;

    Load::load(m_screen);
    // Checked in the same turn as the load, so an empty field never lets the overlay be drawn.
    if (const auto toast = TextControllers::firstEmptyFieldToast()) {
        Load::unload();
        Toast::ToastError(*toast, m_screen);
        co_return;
    }

    const auto text = co_await apiControllers::desktoplogin(
        TextControllers::merchantID().text(), TextControllers::merchantKey().text(),
        TextControllers::contentKey().text(), TextControllers::mobile().text());
    // Comes before the pointer test so that the overlay is removed even if the state went during
    // the request; the call uses no member.
    Load::unload();
    if (!self)
        co_return;
    // Both are demanded before the success test: a reply without a text message fails.
    const auto read = codeAndMessageOf(text);
    if (!read) {
        failed(QStringLiteral("Adding a user"), read.failure());
        co_return;
    }
    // A refusal shows nothing, and leaves the typed fields and the add-user dialog as they are.
    if (!read->succeeded())
        co_return;

    // Done only after success; the texts are shared, so the sign-in form's fields are emptied with
    // them.
    TextControllers::clearAll();
    // The dialog is closed before the message opens, so the message is not shown on top of it. A
    // null m_addUser skips the pop.
    if (m_addUser)
        NavigationContol::pop(m_addUser->content());
    usersProfiles();
    alertLogout(read->message, QStringLiteral("Message"));
}

// Creates the grid without a parent; the caller must give it one. Its two signals become
// openProfile and removeUser, and the state as context ends both connections when it goes.
ProfileGrid* UserProfilesState::ListData(const QList<ProfileEntry>& list) {
    auto* grid = new ProfileGrid;
    grid->setProfiles(list);
    connect(grid, &ProfileGrid::openRequested, this,
            [this](const ProfileEntry& entry) { openProfile(entry); });
    connect(grid, &ProfileGrid::removeRequested, this,
            [this](const ProfileEntry& entry) { removeUser(entry.linkCode); });
    return grid;
}

// Makes one side-panel button, with the label doubling as its accessible name. The action is moved
// into the connection, which lives no longer than the button or this state, so an action may use
// the state freely.
QPushButton* UserProfilesState::Bt(const QString& label, std::function<void()> action, const QString& icon) {
    auto* button = new QPushButton(label);
    button->setAccessibleName(label);
    button->setIcon(materialIcon(icon, Qt::white));
    button->setIconSize({22, 22});
    button->setFont(sizedFont(15));
    button->setCursor(Qt::PointingHandCursor);
    // The text starts a small gap after the icon.
    button->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; background: transparent; border: none; border-radius: 8px;"
        " padding: 8px 14px 8px 10px; text-align: left; }"
        "QPushButton:hover { background: rgba(255, 255, 255, 0.12); }"
        "QPushButton:pressed { background: rgba(255, 255, 255, 0.22); }"));
    connect(button, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
    return button;
}

// Takes the text first and the title second, the reverse of the order passed on below; swapped
// arguments would still compile.
void UserProfilesState::alertLogout(const QString& text, const QString& title) {
    showMessageDialog(m_screen, title, text, QStringLiteral("Dismiss"), false);
}

void UserProfilesState::alertContact() {
    showContactDialog(m_screen, false);
}

// The dialog is kept in m_addUser so that end() can close it after a successful add. Its callback
// tests a guarded pointer, so a call after the state has gone does nothing.
void UserProfilesState::alert() {
    QPointer<UserProfilesState> self(this);
    m_addUser = openAddUserDialog(m_screen, [self] {
        if (self)
            self->end();
    });
}
