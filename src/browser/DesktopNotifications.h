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

// Shows the notification as the system's own, with the application's name and icon (through
// a tray icon of ours where the platform needs one), behind a seam that tests replace.
void showDesktopNotification(const DesktopNotification& notification);

using DesktopNotificationShower = std::function<void(const DesktopNotification& notification)>;
// Replaces the system's notifications; an empty shower brings them back. Returns the one
// replaced.
DesktopNotificationShower setDesktopNotificationShower(DesktopNotificationShower shower);
