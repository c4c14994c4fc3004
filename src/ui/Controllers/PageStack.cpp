/*
 * Keeps pages and dialogs in order as child widgets, with overlays above them. Each push wraps the
 * given widget in a Route, which lays it out and reports its end through closed(). insert() adds
 * the route to m_routes and restack() settles what is visible and what lies on top; pop() and
 * pushReplacingAll() both end routes through removeRoute(). Overlays have a list of their own and
 * are not touched by pushes and pops, except to be raised again.
 */
#include "PageStack.h"

#include "theme/Theme.h"

#include <QChildEvent>
#include <QMouseEvent>
#include <QPainter>

Route::Route(Kind kind, QWidget* content, bool dismissOnOutsideTap, PageStack* stack)
    : QWidget(stack)
    , m_kind(kind)
    , m_content(content)
    , m_dismissOnOutsideTap(dismissOnOutsideTap) {
    // The route owns its content from here on. Changing the parent hides a widget, hence the
    // show() below.
    content->setParent(this);
    if (kind == Kind::Dialog)
        setAccessibleName(content->accessibleName());
    placeContent();
    content->show();
}

Route::~Route() {
    // A route destroyed without a pop, for example along with its stack, still emits closed(), so
    // that whoever waits for a result is released with an empty one.
    finish({});
}

void Route::finish(const QVariant& result) {
    if (m_finished)
        return;
    // Set before the signal, so a slot that closes the route again finds it finished and closed()
    // is emitted once.
    m_finished = true;
    emit closed(result);
}

void Route::placeContent() {
    if (!m_content)
        return;
    if (m_kind == Kind::Page) {
        m_content->setGeometry(rect());
        return;
    }
    // A dialog card keeps its preferred size, within the window, centred.
    const auto margin = 24;
    auto size = m_content->sizeHint().expandedTo(m_content->minimumSizeHint());
    // The height of wrapped text depends on the width, so the width is settled first.
    if (m_content->hasHeightForWidth())
        size.setHeight(m_content->heightForWidth(size.width()));
    // A route of 400 by 300 leaves the card at most 352 by 252, with 24 pixels free on each side.
    size = size.boundedTo(rect().size() - QSize(2 * margin, 2 * margin));
    QRect area(QPoint(), size);
    area.moveCenter(rect().center());
    m_content->setGeometry(area);
}

void Route::resizeEvent(QResizeEvent*) {
    placeContent();
}

void Route::paintEvent(QPaintEvent*) {
    if (m_kind != Kind::Dialog)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), theme::barrier);
}

void Route::mousePressEvent(QMouseEvent* event) {
    // Every press on the barrier stays here; it reaches nothing beneath.
    event->accept();
    if (m_kind == Kind::Dialog && m_dismissOnOutsideTap) {
        if (auto* stack = qobject_cast<PageStack*>(parentWidget()))
            stack->pop(this);
    }
}

PageStack::PageStack(QWidget* parent)
    : QWidget(parent) {
    setAccessibleName(QStringLiteral("Pages"));
}

// Starts at the widget itself and climbs to the nearest stack; a null context gives null.
PageStack* PageStack::of(const QWidget* context) {
    for (auto* w = const_cast<QWidget*>(context); w; w = w->parentWidget()) {
        if (auto* stack = qobject_cast<PageStack*>(w))
            return stack;
    }
    return nullptr;
}

Route* PageStack::push(QWidget* screen) {
    return insert(new Route(Route::Kind::Page, screen, false, this));
}

Route* PageStack::pushReplacingAll(QWidget* screen) {
    auto* route = new Route(Route::Kind::Page, screen, false, this);
    // removeRoute() changes m_routes, and slots on closed() may do so too, so the loop walks a
    // copy.
    const auto earlier = m_routes;
    for (const auto& old : earlier) {
        if (old)
            removeRoute(old, {});
    }
    return insert(route);
}

Route* PageStack::pushDialog(QWidget* card, bool dismissOnOutsideTap) {
    auto* route = insert(new Route(Route::Kind::Dialog, card, dismissOnOutsideTap, this));
    // Without this, keys could still go to the page that stays visible beneath the dialog.
    card->setFocus(Qt::OtherFocusReason);
    return route;
}

Route* PageStack::insert(Route* route) {
    // The stack passes its size on only when it is resized, so a new route has to take it here.
    route->setGeometry(rect());
    m_routes.append(route);
    restack();
    return route;
}

bool PageStack::pop(Route* route, const QVariant& result) {
    // A second pop of the same route returns false, as does the null that routeOf() gives for a
    // widget on no current route.
    if (!route || !m_routes.contains(route) || route->isFinished())
        return false;
    removeRoute(route, result);
    restack();
    return true;
}

void PageStack::removeRoute(Route* route, const QVariant& result) {
    // The route leaves the list before closed() is emitted, so slots already see the stack without
    // it.
    m_routes.removeAll(route);
    route->hide();
    route->finish(result);
    // The caller may be running inside the route's own screen.
    route->deleteLater();
}

Route* PageStack::routeOf(const QWidget* widget) const {
    for (auto* w = const_cast<QWidget*>(widget); w; w = w->parentWidget()) {
        // Routes of a stack nested inside this one are passed over. A route already popped but not
        // yet deleted gives null.
        if (auto* route = qobject_cast<Route*>(w); route && route->parentWidget() == this)
            return m_routes.contains(route) ? route : nullptr;
    }
    return nullptr;
}

QList<Route*> PageStack::routes() const {
    QList<Route*> list;
    for (const auto& route : m_routes) {
        if (route)
            list.append(route);
    }
    return list;
}

Route* PageStack::top() const {
    const auto list = routes();
    return list.isEmpty() ? nullptr : list.last();
}

QWidget* PageStack::topScreen() const {
    const auto list = routes();
    for (auto it = list.crbegin(); it != list.crend(); ++it) {
        // Dialogs are skipped: with a page, a second page and a dialog, the second page's content
        // is returned.
        if ((*it)->kind() == Route::Kind::Page)
            return (*it)->content();
    }
    return nullptr;
}

bool PageStack::isTopScreen(const QWidget* screen) {
    const auto* stack = screen ? of(screen) : nullptr;
    return stack && stack->topScreen() == screen;
}

void PageStack::addOverlay(QWidget* overlay) {
    overlay->setParent(this);
    // Adding an overlay again moves its one entry to the end instead of listing it twice.
    m_overlays.removeAll(overlay);
    m_overlays.append(overlay);
    overlay->show();
    overlay->raise();
}

void PageStack::removeOverlay(QWidget* overlay) {
    // Only the list entry goes; hiding and deleting the widget is left to the caller.
    m_overlays.removeAll(overlay);
}

QList<QWidget*> PageStack::overlays() const {
    QList<QWidget*> list;
    for (const auto& overlay : m_overlays) {
        if (overlay && overlay->parentWidget() == this)
            list.append(overlay);
    }
    return list;
}

// With page A, page B and dialog C, lowestVisible is 1: A is hidden, B and C are shown and raised
// in that order. With dialogs alone it stays 0 and they all show.
void PageStack::restack() {
    const auto list = routes();
    // Pages covered by a later full page stay alive but hidden; dialogs show what lies beneath.
    qsizetype lowestVisible = 0;
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        if (list[i]->kind() == Route::Kind::Page) {
            lowestVisible = i;
            break;
        }
    }
    for (qsizetype i = 0; i < list.size(); ++i) {
        list[i]->setVisible(i >= lowestVisible);
        list[i]->raise();
    }
    // Raised last, since the routes raised above would otherwise cover them.
    for (auto* overlay : overlays())
        overlay->raise();
}

void PageStack::resizeEvent(QResizeEvent*) {
    for (auto* route : routes())
        route->setGeometry(rect());
}

void PageStack::childEvent(QChildEvent* event) {
    QWidget::childEvent(event);
    // Clears the entries of overlays that were destroyed without removeOverlay().
    if (event->removed())
        m_overlays.removeAll(nullptr);
}
