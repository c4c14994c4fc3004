/*
 * Drives the benchmark from the first painted cards to a loaded dashboard. An application-wide
 * event filter waits for a grid with cards to paint, removes itself, then starts a watch on the
 * grid's window and sends a synthetic click. The watch polls until the dashboard's control exists,
 * then follows its loading state to the first completed navigation, when the time is printed.
 */
#include "BenchFirstCard.h"

#include "ui/Components/ProfileGrid.h"
#include "ui/Screens/HomePage.h"
#include "webcontrol/WebControl.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

void sayLoaded() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::printf("dashboard-loaded %lld\n", static_cast<long long>(std::chrono::nanoseconds(now).count()));
    // Stdout is block-buffered into a pipe, so without the flush a launcher would read the line
    // late.
    std::fflush(stdout);
}

// Waits for a paint of a grid's viewport with cards in it, lets it through, then clicks
// once the event loop is back.
class FirstCardOpener : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The nested sendEvent() below passes through this filter again; m_inside lets that
        // delivery reach the viewport instead of recursing.
        if (m_inside || event->type() != QEvent::Paint || !watched->isWidgetType())
            return false;
        auto* grid = qobject_cast<ProfileGrid*>(static_cast<QWidget*>(watched)->parentWidget());
        if (!grid || grid->viewport() != watched || grid->count() == 0)
            return false;
        m_inside = true;
        QCoreApplication::sendEvent(watched, event);
        m_inside = false;
        qApp->removeEventFilter(this);
        QTimer::singleShot(0, grid, [grid = QPointer<ProfileGrid>(grid)] {
            if (!grid)
                return;
            whenDashboardLoaded(grid->window(), sayLoaded);
            clickCard(grid, 0);
        });
        deleteLater();
        // Already painted by the nested delivery; returning false would paint it a second time.
        return true;
    }

private:
    bool m_inside = false;
};

} // namespace

// The dashboard is made by the card's flow after a reachability check: found by looking, then
// followed to its first completed navigation.
void whenDashboardLoaded(QWidget* window, std::function<void()> done) {
    auto* poll = new QTimer(window);
    poll->setInterval(2);
    QObject::connect(poll, &QTimer::timeout, window, [poll, window, done] {
        auto* page = window->findChild<homePage*>();
        if (!page || !page->state()->webControl())
            return;
        poll->deleteLater();
        auto* control = page->state()->webControl();
        // Checked before connecting: a navigation that has already completed may send no further
        // signal.
        if (page->state()->loadingState() == WebControl::LoadingState::NavigationCompleted) {
            done();
            return;
        }
        // Shared because the lambda's own captures are const; later navigations find it true and
        // do not report again.
        auto fired = std::make_shared<bool>(false);
        QObject::connect(control, &WebControl::loadingStateChanged, window,
                         [done, fired](WebControl::LoadingState state) {
                             if (state == WebControl::LoadingState::NavigationCompleted && !*fired) {
                                 *fired = true;
                                 done();
                             }
                         });
    });
    poll->start();
}

void clickCard(ProfileGrid* grid, int row) {
    const auto card = grid->cardRect(row);
    // A card 200 wide starting at x = 10 is clicked at x = 60.
    const QPointF point(card.left() + card.width() / 4.0, card.center().y());
    const auto global = grid->viewport()->mapToGlobal(point);
    for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, point, global, Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(grid->viewport(), &event);
    }
}

void openFirstCardOnceShown() {
    qApp->installEventFilter(new FirstCardOpener(qApp));
}
