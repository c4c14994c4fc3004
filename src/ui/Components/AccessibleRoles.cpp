/*
 * Supplies Qt's accessibility layer with interfaces for widgets picked by class name, and leaves
 * other objects to Qt's own.
 */
#include "AccessibleRoles.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace {
class BusyAccessible : public QAccessibleWidget {
public:
    explicit BusyAccessible(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::ProgressBar) {}

    QAccessible::State state() const override {
        auto s = QAccessibleWidget::state();
        s.busy = true;
        return s;
    }
};

// Qt asks with the name of the object's class and then of its base classes, so subclasses match
// too. The names are plain strings compared with the meta-object's: renaming a class without its
// line here loses the role.
QAccessibleInterface* roleFactory(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (className == QLatin1String("AlertDialog"))
        return new QAccessibleWidget(widget, QAccessible::Dialog);
    if (className == QLatin1String("ErrorToast"))
        return new QAccessibleWidget(widget, QAccessible::AlertMessage);
    if (className == QLatin1String("BusyOverlay"))
        return new BusyAccessible(widget);
    return nullptr;
}
} // namespace

void installAccessibleRoles() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(roleFactory);
}
