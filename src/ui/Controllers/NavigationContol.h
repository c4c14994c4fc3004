#pragma once

#include <QCoroTask>
#include <QVariant>

class QWidget;

// How one screen brings up the next. The stack is found from the calling widget; the
// stack owns every screen pushed onto it. NavigationContol, NavigationPush and
// NavigationPushandRemove keep the product's established spelling on purpose.
class NavigationContol {
public:
    // Covers the calling screen with screen; the caller stays below with its state.
    static void NavigationPush(QWidget* context, QWidget* screen);
    // Makes screen the only page on the stack.
    static void NavigationPushandRemove(QWidget* context, QWidget* screen);
    // Pushes screen and waits for the value it hands back when it closes.
    static QCoro::Task<QVariant> pushForResult(QWidget* context, QWidget* screen);
    // Closes the page or dialog that holds context, handing back result. Does nothing
    // when that page has already left the stack.
    static bool pop(QWidget* context, const QVariant& result = {});
};
