#include "DesktopNotifications.h"

#include "core/Diagnostics.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QPointer>
#include <QSystemTrayIcon>

namespace {

DesktopNotificationShower& replacement() {
    static DesktopNotificationShower shower;
    return shower;
}

QIcon applicationIcon() {
    auto icon = QGuiApplication::windowIcon();
    if (icon.isNull())
        icon = QIcon(QStringLiteral(":/icons/png/merchant-desk-64.png"));
    return icon;
}

// The system shows a program's notifications through its icon in the notification area;
// the icon lives as long as the application once the first notification has come.
class TrayNotifications : public QObject {
public:
    static TrayNotifications& instance() {
        static QPointer<TrayNotifications> tray;
        if (!tray)
            tray = new TrayNotifications(QCoreApplication::instance());
        return *tray;
    }

    void show(const DesktopNotification& notification) {
        if (!m_icon.isVisible())
            m_icon.show();
        // The system keeps one balloon of ours at a time; a click is on the latest.
        m_activate = notification.activate;
        m_icon.showMessage(notification.title, notification.body, applicationIcon());
    }

private:
    explicit TrayNotifications(QObject* parent)
        : QObject(parent)
        , m_icon(applicationIcon()) {
        m_icon.setToolTip(QCoreApplication::applicationName());
        connect(&m_icon, &QSystemTrayIcon::messageClicked, this, [this] {
            if (m_activate)
                m_activate();
        });
        if (!QSystemTrayIcon::supportsMessages())
            diagnosticLine(QStringLiteral("The system shows no notifications of the dashboard"));
    }

    QSystemTrayIcon m_icon;
    std::function<void()> m_activate;
};

} // namespace

void showDesktopNotification(const DesktopNotification& notification) {
    if (replacement()) {
        replacement()(notification);
        return;
    }
    TrayNotifications::instance().show(notification);
}

DesktopNotificationShower setDesktopNotificationShower(DesktopNotificationShower shower) {
    return std::exchange(replacement(), std::move(shower));
}
