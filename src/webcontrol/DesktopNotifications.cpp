#include "DesktopNotifications.h"

#include "core/Diagnostics.h"

namespace {

// Where the browser is a library of its own, it binds to the program's copies of these
// functions, so that both sides see one pair of showers.
DesktopNotificationShower& systemShower() {
    static DesktopNotificationShower shower;
    return shower;
}

DesktopNotificationShower& replacement() {
    static DesktopNotificationShower shower;
    return shower;
}

} // namespace

void showDesktopNotification(const DesktopNotification& notification) {
    if (replacement()) {
        replacement()(notification);
        return;
    }
    if (systemShower()) {
        systemShower()(notification);
        return;
    }
    diagnosticLine(
        QStringLiteral("A notification of the dashboard was not shown: the application has no tray"));
}

void setSystemNotificationShower(DesktopNotificationShower shower) {
    systemShower() = std::move(shower);
}

DesktopNotificationShower setDesktopNotificationShower(DesktopNotificationShower shower) {
    return std::exchange(replacement(), std::move(shower));
}
