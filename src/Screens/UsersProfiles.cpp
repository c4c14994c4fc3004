#include "UsersProfiles.h"

#include "AppServices.h"
#include "Components/AddUserDialog.h"
#include "Components/AlertDialog.h"
#include "Components/ContactDialog.h"
#include "Components/CredentialSubmission.h"
#include "Components/FailedCall.h"
#include "Components/Fonts.h"
#include "Components/Loader.h"
#include "Components/Theme.h"
#include "Controllers/APIControllers.h"
#include "Controllers/DashboardAddress.h"
#include "Controllers/NavigationContol.h"
#include "Controllers/PageStack.h"
#include "Controllers/TextControllers.h"
#include "Screens/HomePage.h"
#include "platform/ReachabilityProbe.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int columns = 4;
constexpr int gridGap = 20;
constexpr int cardRadius = 14;
// Room around the card's surface for its shadow.
constexpr int shadowRoom = 4;
constexpr int logoSize = 72;


// One line that ends in an ellipsis when its column is too narrow; the whole text stays
// its tooltip and what a screen reader says.
class ElidedLabel : public QLabel {
public:
    ElidedLabel(const QString& text, const QFont& font, const QColor& color)
        : m_full(text) {
        setFont(font);
        setTextFormat(Qt::PlainText);
        setAccessibleName(text);
        setToolTip(theme::plainToolTip(text));
        setStyleSheet(QStringLiteral("color: rgba(%1, %2, %3, %4); background: transparent;")
                          .arg(color.red())
                          .arg(color.green())
                          .arg(color.blue())
                          .arg(color.alpha()));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setMinimumWidth(20);
        setText(text);
    }
    const QString& fullText() const { return m_full; }
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(m_full), QLabel::sizeHint().height()};
    }
    QSize minimumSizeHint() const override { return {20, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        setText(fontMetrics().elidedText(m_full, Qt::ElideRight, width()));
    }

private:
    QString m_full;
};

QLabel* iconLabel(const QString& name, int size, const QColor& color) {
    auto* label = new QLabel;
    label->setPixmap(materialPixmap(name, size, color, qApp->devicePixelRatio()));
    label->setFixedSize(size, size);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QIcon roundedLogo() {
    const QPixmap logo(QStringLiteral(":/assets/images/logo.png"));
    const auto ratio = qApp->devicePixelRatio();
    QPixmap rounded(QSize(logoSize, logoSize) * ratio);
    rounded.setDevicePixelRatio(ratio);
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

    m_side = buildSidePanel();
    m_side->setParent(this);

    m_gridArea = new QScrollArea(this);
    m_gridArea->setObjectName(QStringLiteral("profilesGrid"));
    m_gridArea->setAccessibleName(QStringLiteral("Profiles"));
    m_gridArea->setFrameShape(QFrame::NoFrame);
    m_gridArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_gridArea->setWidgetResizable(true);
    m_gridArea->viewport()->setAutoFillBackground(false);

    connect(m_state, &UserProfilesState::profilesChanged, this, &UserProfiles::rebuild);
    rebuild();
    // Started before the first frame; nothing waits for it.
    m_state->usersProfiles();
}

QWidget* UserProfiles::buildSidePanel() {
    auto* panel = new QFrame;
    panel->setObjectName(QStringLiteral("sidePanel"));
    panel->setStyleSheet(QStringLiteral("#sidePanel { background: %1; border-top-right-radius: 24px;"
                                        " border-bottom-right-radius: 24px; }")
                             .arg(theme::sidePanel.name()));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(8, 16, 8, 16);
    column->setSpacing(0);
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
    for (auto* button : {addUser, contact, logout})
        buttons->addWidget(button, 0, Qt::AlignLeft);
    column->addWidget(group, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return panel;
}

QWidget* UserProfiles::grid() const {
    return m_gridArea->widget();
}

void UserProfiles::rebuild() {
    // The old grid may hold the card whose press led here.
    if (auto* old = m_gridArea->takeWidget())
        old->deleteLater();
    m_gridArea->setWidget(ListData(m_state->profiles()));
}

void UserProfiles::resizeEvent(QResizeEvent*) {
    const auto sideWidth = width() / 6;
    m_side->setGeometry(0, 0, sideWidth, height());
    m_gridArea->setGeometry(sideWidth, 0, width() - sideWidth, height());
}

// Card

ProfileCard::ProfileCard(const ProfileEntry& entry, QWidget* parent)
    : QAbstractButton(parent)
    , m_remove(new QPushButton) {
    setObjectName(QStringLiteral("profileCard"));
    setAccessibleName(QStringLiteral("Open %1").arg(entry.LoginName));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16 + shadowRoom, 14 + shadowRoom, 10 + shadowRoom, 14 + shadowRoom);
    column->setSpacing(12);

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(iconLabel(QStringLiteral("computer"), 44, Qt::white), 0, Qt::AlignVCenter);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto* name = new ElidedLabel(entry.LoginName, theme::pixelFont(17, true), Qt::white);
    name->setObjectName(QStringLiteral("loginName"));
    lines->addWidget(name);
    auto* windows = new ElidedLabel(entry.windows, theme::pixelFont(13), QColor(255, 255, 255, 220));
    windows->setObjectName(QStringLiteral("windows"));
    lines->addWidget(windows);
    row->addLayout(lines, 1);

    m_remove->setObjectName(QStringLiteral("removeProfile"));
    m_remove->setAccessibleName(QStringLiteral("Remove %1").arg(entry.LoginName));
    m_remove->setToolTip(QStringLiteral("Remove"));
    m_remove->setIcon(materialIcon(QStringLiteral("cancel_rounded"), Qt::white));
    m_remove->setIconSize({26, 26});
    m_remove->setFixedSize(36, 36);
    m_remove->setCursor(Qt::PointingHandCursor);
    m_remove->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; border: none; border-radius: 18px; }"
                       "QPushButton:hover { background: rgba(255, 255, 255, 0.16); }"
                       "QPushButton:pressed { background: rgba(255, 255, 255, 0.28); }"));
    row->addWidget(m_remove, 0, Qt::AlignTop);
    column->addLayout(row);

    auto* lastLogin = new ElidedLabel(QStringLiteral("Last Login: ") + entry.datetime, theme::pixelFont(11),
                                      QColor(255, 255, 255, 200));
    lastLogin->setObjectName(QStringLiteral("lastLogin"));
    column->addWidget(lastLogin);
}

QSize ProfileCard::sizeHint() const {
    return {220, layout()->sizeHint().height()};
}

QSize ProfileCard::minimumSizeHint() const {
    return {120, layout()->minimumSize().height()};
}

void ProfileCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF surface = QRectF(rect()).adjusted(shadowRoom, shadowRoom - 1, -shadowRoom, -shadowRoom - 1);

    // A soft shadow that falls a little downwards, as from a raised surface.
    painter.setPen(Qt::NoPen);
    for (int i = shadowRoom; i >= 1; --i) {
        painter.setBrush(QColor(0, 0, 0, 10 + 6 * (shadowRoom - i)));
        painter.drawRoundedRect(surface.adjusted(-i, -i + 2, i, i + 2), cardRadius + i, cardRadius + i);
    }

    const auto fill = isDown() ? theme::cardPressed : underMouse() ? theme::cardHover : theme::card;
    painter.setBrush(fill);
    painter.drawRoundedRect(surface, cardRadius, cardRadius);

    if (hasFocus()) {
        painter.setPen(QPen(theme::focusRing, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(surface.adjusted(1, 1, -1, -1), cardRadius - 1, cardRadius - 1);
    }
}

// State

UserProfilesState::UserProfilesState(UserProfiles* screen)
    : QObject(screen)
    , m_screen(screen) {}

void UserProfilesState::failed(const QString& operation, const Failure& failure) {
    showFailedCall(m_screen, operation, failure);
}

void UserProfilesState::sayNoInternet() {
    showNoInternetDialog(m_screen, QStringLiteral("Dismiss"));
}

QCoro::Task<bool> UserProfilesState::reachableOrSaySo() {
    QPointer<UserProfilesState> self(this);
    const bool reachable = co_await AppServices::instance().probe->hasInternet();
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
    m_profiles = reply->profiles;
    emit profilesChanged();
}

QCoro::Task<> UserProfilesState::removeUser(LinkCode linkCode) {
    QPointer<UserProfilesState> self(this);
    const bool reachable = co_await AppServices::instance().probe->hasInternet();
    if (!self)
        co_return;

    if (!reachable) {
        sayNoInternet();
        co_return;
    }
    auto busy = Load::hold(m_screen);
    const auto text = co_await apiControllers::deleteUserProfile(linkCode);
    // Before anything else: the overlay must go even when the screen has gone meanwhile.
    busy.hide();
    if (!self)
        co_return;
    const auto read = text ? readCodeAndMessage(*text) : Result<CodeAndMessage>(text.failure());
    if (!read) {
        failed(QStringLiteral("Removing a profile"), read.failure());
        co_return;
    }
    if (read->succeeded())
        usersProfiles();
    alertLogout(read->message, QStringLiteral("Message"));
}

QCoro::Task<> UserProfilesState::openProfile(ProfileEntry entry) {
    QPointer<UserProfilesState> self(this);
    if (!co_await reachableOrSaySo() || !self)
        co_return;
    const auto linkCode = entry.linkCodeText();
    if (!linkCode) {
        failed(QStringLiteral("Opening a profile"), linkCode.failure());
        co_return;
    }
    NavigationContol::NavigationPushandRemove(m_screen, new homePage(dashboardSignInAddress(*linkCode)));
}

QCoro::Task<> UserProfilesState::end() {
    auto run = m_submission.tryStart();
    if (!run)
        co_return;
    QPointer<UserProfilesState> self(this);
    // Named, not a temporary in the call: GCC 12 destroys a braced temporary passed to a
    // coroutine twice.
    CredentialSubmission addUser{QStringLiteral("Adding a user"), true, true, [self] {
                                     if (self)
                                         self->sayNoInternet();
                                 }};
    const auto reply = co_await submitCredentials(m_screen, std::move(addUser));
    if (!reply || !self)
        co_return;
    TextControllers::clearAll();
    if (m_addUser)
        NavigationContol::pop(m_addUser->content());
    usersProfiles();
    alertLogout(reply->message.value_or(QString()), QStringLiteral("Message"));
}

QWidget* UserProfiles::ListData(const QList<ProfileEntry>& list) {
    auto* grid = new QWidget;
    grid->setObjectName(QStringLiteral("profileCards"));
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setHorizontalSpacing(gridGap - 2 * shadowRoom);
    layout->setVerticalSpacing(gridGap - 2 * shadowRoom);
    for (int column = 0; column < columns; ++column)
        layout->setColumnStretch(column, 1);

    for (qsizetype i = 0; i < list.size(); ++i) {
        const auto& entry = list[i];
        auto* card = new ProfileCard(entry);
        connect(card, &QAbstractButton::clicked, m_state, [this, entry] { m_state->openProfile(entry); });
        connect(card->removeButton(), &QPushButton::clicked, m_state,
                [this, linkCode = entry.linkCode] { m_state->removeUser(linkCode); });
        layout->addWidget(card, int(i / columns), int(i % columns), Qt::AlignTop);
    }
    // The cards keep their height and gather at the top.
    layout->setRowStretch(int((list.size() + columns - 1) / columns), 1);
    return grid;
}

QPushButton* UserProfiles::Bt(const QString& label, std::function<void()> action, const QString& icon) {
    auto* button = new QPushButton(label);
    button->setAccessibleName(label);
    button->setIcon(materialIcon(icon, Qt::white));
    button->setIconSize({22, 22});
    button->setFont(theme::pixelFont(15));
    button->setCursor(Qt::PointingHandCursor);
    // The text starts a small gap after the icon.
    button->setStyleSheet(
        theme::onDarkButtonStyle(QStringLiteral("border-radius: 8px; padding: 8px 14px 8px 10px; text-align: left;")));
    connect(button, &QPushButton::clicked, m_state, [action = std::move(action)] { action(); });
    return button;
}

void UserProfilesState::alertLogout(const QString& text, const QString& title) {
    showMessageDialog(m_screen, title, text, QStringLiteral("Dismiss"), false);
}

void UserProfilesState::alertContact() {
    showContactDialog(m_screen, false);
}

void UserProfilesState::alert() {
    QPointer<UserProfilesState> self(this);
    m_addUser = openAddUserDialog(
        m_screen,
        [self] {
            if (self)
                self->end();
        },
        &m_submission);
}
