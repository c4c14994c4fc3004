#include "NavigationContol.h"

#include "ui/Controllers/PageStack.h"

#include <QCoroSignal>

namespace {
PageStack* stackOrDiscard(QWidget* context, QWidget* screen) {
    auto* stack = PageStack::of(context);
    if (!stack)
        delete screen;
    return stack;
}
} // namespace

void NavigationContol::NavigationPush(QWidget* context, QWidget* screen) {
    if (auto* stack = stackOrDiscard(context, screen))
        stack->push(screen);
}

void NavigationContol::NavigationPushandRemove(QWidget* context, QWidget* screen) {
    if (auto* stack = stackOrDiscard(context, screen))
        stack->pushReplacingAll(screen);
}

QCoro::Task<QVariant> NavigationContol::pushForResult(QWidget* context, QWidget* screen) {
    auto* stack = stackOrDiscard(context, screen);
    if (!stack)
        co_return QVariant();
    auto* route = stack->push(screen);
    co_return co_await qCoro(route, &Route::closed);
}

bool NavigationContol::pop(QWidget* context, const QVariant& result) {
    auto* stack = PageStack::of(context);
    return stack && stack->pop(stack->routeOf(context), result);
}
