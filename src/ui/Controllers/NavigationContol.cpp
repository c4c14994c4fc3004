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

// Carries a route's result to the awaiting caller. The resumption is queued to its context
// object, and a route is deleted right after it closes, taking anything queued to it along;
// this object lives as long as the wait does.
class ResultRelay : public QObject {
    Q_OBJECT
signals:
    void delivered(const QVariant& result);
};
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
    ResultRelay relay;
    QObject::connect(route, &Route::closed, &relay, &ResultRelay::delivered);
    co_return co_await qCoro(&relay, &ResultRelay::delivered);
}

bool NavigationContol::pop(QWidget* context, const QVariant& result) {
    auto* stack = PageStack::of(context);
    return stack && stack->pop(stack->routeOf(context), result);
}

#include "NavigationContol.moc"
