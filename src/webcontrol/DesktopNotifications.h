#pragma once

#include <QString>
#include <QUrl>

#include <functional>

// A notification a dashboard page raised, as the system shows it.
struct DesktopNotification {
    QString title;
    QString body;
    // The page's origin.
    QUrl origin;
    // What a click on it does: brings the dashboard's window to the front and tells the page.
    std::function<void()> activate;
};

using DesktopNotificationShower = std::function<void(const DesktopNotification& notification)>;

// Shows the notification as the system's own, with the application's name and icon. The
// browser raises them; the application's tray icon shows them (the system shows a program's
// notifications through its icon in the notification area). Without either, a diagnostic
// line says that one was dropped.
void showDesktopNotification(const DesktopNotification& notification);

// The application's own way of showing them: its tray sets it when it is made and clears it
// (an empty shower) when it goes.
void setSystemNotificationShower(DesktopNotificationShower shower);

// Replaces the system's notifications, for tests; an empty shower brings them back. Returns
// the one replaced.
DesktopNotificationShower setDesktopNotificationShower(DesktopNotificationShower shower);
