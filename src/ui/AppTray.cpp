#include "AppTray.h"

#include "core/ComputerSettings.h"
#include "core/Diagnostics.h"
#include "ui/Components/AboutDialog.h"
#include "ui/Controllers/PageStack.h"
#include "ui/MainWindow.h"
#include "ui/platform/TaskbarBadge.h"
#include "webcontrol/DesktopNotifications.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QRegularExpression>
#include <QSystemTrayIcon>

namespace {

QPointer<AppTray>& current() {
    static QPointer<AppTray> tray;
    return tray;
}

std::optional<bool>& trayAvailableForTests() {
    static std::optional<bool> available;
    return available;
}

const QString appName = QStringLiteral("Merchant Desk");

} // namespace

AppTray::AppTray(MainWindow* window, ComputerSettings* settings, QObject* parent)
    : QObject(parent)
    , m_window(window)
    , m_settings(settings)
    , m_icon(new QSystemTrayIcon(this))
    , m_menu(new QMenu) {
    current() = this;
    // The icon's picture and the question whether the desktop has a tray wait until the icon
    // is first wanted: both would cost the first frame (decoding the logo at seven sizes, a
    // round trip to the desktop) when the window is to be shown.
    m_icon->setToolTip(appName);
    m_menu->setObjectName(QStringLiteral("trayMenu"));
    m_menu->setAccessibleName(appName);
    m_open = m_menu->addAction(QStringLiteral("Open Merchant Desk"), this, &AppTray::open);
    m_menu->setDefaultAction(m_open);
    m_menu->addSeparator();
    if (window)
        connect(addAboutEntry(m_menu, window->pages()), &QAction::triggered, this, &AppTray::open);
    m_menu->addSeparator();
    m_quit = m_menu->addAction(QStringLiteral("Quit"), this, &AppTray::quit);
    m_icon->setContextMenu(m_menu);
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            open();
    });
    // The system keeps one balloon of ours at a time; a click is on the latest.
    connect(m_icon, &QSystemTrayIcon::messageClicked, this, [this] {
        if (m_activateLatest)
            m_activateLatest();
    });
    setSystemNotificationShower(
        [this](const DesktopNotification& notification) { showNotification(notification); });

    // The program ends when its window goes, as it always did, and not when the last window
    // on screen closes: a pop-up of the dashboard may be that while the window is hidden.
    QApplication::setQuitOnLastWindowClosed(false);
    if (window) {
        window->setCloseHandler(
            [tray = QPointer<AppTray>(this)] { return tray && tray->hideInsteadOfClosing(); });
        connect(window, &QObject::destroyed, qApp, &QCoreApplication::quit);
    }
    // Logging off or shutting down ends the program, whatever the setting.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { m_quitting = true; });
    connect(m_settings, &ComputerSettings::keepRunningInBackgroundChanged, this, &AppTray::updateIcon);
    updateIcon();
}

AppTray::~AppTray() {
    setSystemNotificationShower({});
    if (m_window)
        m_window->setCloseHandler({});
    QApplication::setQuitOnLastWindowClosed(true);
    delete m_menu;
}

AppTray* AppTray::instance() {
    return current();
}

bool AppTray::systemTrayAvailable() {
    if (trayAvailableForTests())
        return *trayAvailableForTests();
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void AppTray::setSystemTrayAvailableForTests(std::optional<bool> available) {
    trayAvailableForTests() = available;
}

void AppTray::addEntryAboveQuit(QAction* action) {
    m_menu->insertAction(m_quit, action);
}

bool AppTray::keepRunningInBackground() const {
    return m_settings->keepRunningInBackground();
}

void AppTray::setKeepRunningInBackground(bool on) {
    m_settings->setKeepRunningInBackground(on);
}

bool AppTray::hidesOnClose() const {
    return !m_quitting && m_window && keepRunningInBackground() && systemTrayAvailable();
}

bool AppTray::hideInsteadOfClosing() {
    if (!hidesOnClose())
        return false;
    m_window->hide();
    diagnosticLine(QStringLiteral("The window closed; Merchant Desk keeps running in the background"));
    updateIcon();
    emit windowHiddenChanged(true);
    if (!m_settings->stillRunningNoticeShown()) {
        m_settings->setStillRunningNoticeShown();
        DesktopNotification notice;
        notice.title = appName;
        notice.body = QStringLiteral("Merchant Desk is still running, so new orders still reach you. "
                                     "Open it or quit it from its icon in the notification area.");
        notice.activate = [tray = QPointer<AppTray>(this)] {
            if (tray)
                tray->open();
        };
        showDesktopNotification(notice);
    }
    return true;
}

bool AppTray::startHidden() {
    if (!systemTrayAvailable()) {
        diagnosticLine(QStringLiteral("Started in the background, but the desktop shows no tray icons: "
                                      "the window shows"));
        return false;
    }
    if (m_window)
        m_window->hide();
    diagnosticLine(QStringLiteral("Started in the background"));
    updateIcon();
    emit windowHiddenChanged(true);
    return true;
}

void AppTray::open() {
    if (!m_window)
        return;
    const bool wasHidden = m_window->isHidden();
    m_window->bringToFront();
    if (wasHidden) {
        diagnosticLine(QStringLiteral("The window is back from the tray"));
        updateIcon();
        emit windowHiddenChanged(false);
    }
}

void AppTray::quit() {
    m_quitting = true;
    diagnosticLine(QStringLiteral("Quit from the tray"));
    // The window closes as it did before it could run in the background; its going ends
    // the program.
    if (m_window)
        m_window->close();
    else
        QCoreApplication::quit();
}

void AppTray::showNotification(const DesktopNotification& notification) {
    if (!std::exchange(m_notified, true) && !QSystemTrayIcon::supportsMessages())
        diagnosticLine(QStringLiteral("The system shows no notifications of the dashboard"));
    m_activateLatest = [this, activate = notification.activate] {
        open();
        if (activate)
            activate();
    };
    updateIcon();
    m_icon->showMessage(notification.title, notification.body, m_icon->icon());
}

void AppTray::updateIcon() {
    // Shown while it is the way back to a hidden window or may become it, and once the
    // system has shown a notification through it.
    const bool hidden = m_window && m_window->isHidden();
    const bool wanted = m_notified || ((hidden || keepRunningInBackground()) && systemTrayAvailable());
    if (wanted && m_icon->icon().isNull())
        m_icon->setIcon(MainWindow::appIcon());
    m_icon->setVisible(wanted);
    m_icon->setToolTip(m_unread > 0 ? QStringLiteral("%1 – %2 unread").arg(appName).arg(m_unread) : appName);
    showTaskbarBadge(m_window, m_unread);
}

void AppTray::setUnreadCount(int count) {
    count = std::max(count, 0);
    if (count == m_unread)
        return;
    m_unread = count;
    updateIcon();
}

int AppTray::unreadCountInTitle(const QString& title) {
    static const QRegularExpression leadingCount(QStringLiteral("^\\s*\\((\\d{1,6})\\+?\\)"));
    const auto match = leadingCount.match(title);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

void AppTray::reportUnreadCount(int count) {
    if (auto* tray = instance())
        tray->setUnreadCount(count);
}
