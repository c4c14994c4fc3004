/*
 * Times painting, scrolling and web pop-ups inside a running Qt application, taking commands from
 * stdin and printing results to stdout. Nearly all of it runs from the event loop: event filters
 * spot frames, paints and new windows, and a socket notifier delivers commands. The counter run is
 * a chain of callbacks in which a click starts a clock, a watcher reports the pop-up, and closing
 * that window leads to the next click. The application object must exist before listening or
 * watching begins, because filters and notifiers are attached to it.
 */
#include "BenchSupport.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include <time.h>
#include <unistd.h>

namespace bench {

namespace {

// Installed on the application, so it sees the events of every widget; only update requests
// delivered to top-level windows count, and returning false lets them through.
class FrameCounter : public QObject {
public:
    using QObject::QObject;
    long long frames = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::UpdateRequest && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow())
            ++frames;
        return false;
    }
};

// Lets a paint through first, then reports: the frame is drawn by the time done runs.
class PaintWatch : public QObject {
public:
    PaintWatch(QWidget* widget, std::function<bool()> ready, std::function<void()> done)
        : QObject(widget)
        , m_ready(std::move(ready))
        , m_done(std::move(done)) {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // While m_ready is false the filter stays installed and waits for a later paint. The
        // m_inside test lets the event sent below reach the widget instead of coming back here
        // without end.
        if (m_inside || event->type() != QEvent::Paint || !m_ready())
            return false;
        m_inside = true;
        QCoreApplication::sendEvent(watched, event);
        m_inside = false;
        watched->removeEventFilter(this);
        m_done();
        deleteLater();
        // The widget has already painted through the nested send, so the outer event is swallowed
        // to avoid drawing the frame twice.
        return true;
    }

private:
    std::function<bool()> m_ready;
    std::function<void()> m_done;
    bool m_inside = false;
};

} // namespace

// The time the calling thread has run, which other processes on the machine do not stretch.
long long threadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // Joins both fields into one count: 2 s and 5 ns give 2000000005.
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

long long nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    // Output to a pipe is block buffered, so without the flush a reader would wait for lines
    // already said.
    std::fflush(stdout);
}

void listen(std::function<void(const QString& command)> onCommand) {
    auto* counter = new FrameCounter(qApp);
    qApp->installEventFilter(counter);
    auto* notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, qApp);
    // Shared so that the bytes of an unfinished line survive from one activation to the next.
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [=] {
        char chunk[256];
        const auto got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        // Zero is end of input and a negative value an error. The notifier is switched off because
        // a descriptor at its end stays readable and would keep firing.
        if (got <= 0) {
            notifier->setEnabled(false);
            QApplication::quit();
            return;
        }
        buffer->append(chunk, got);
        qsizetype end;
        // One read may hold several commands or part of one: "go\nfra" runs "go" and keeps "fra"
        // until the rest arrives.
        while ((end = buffer->indexOf('\n')) >= 0) {
            const auto command = QString::fromUtf8(buffer->left(end)).trimmed();
            buffer->remove(0, end + 1);
            if (command == u"frames")
                say(QStringLiteral("frames %1").arg(counter->frames));
            else if (onCommand)
                onCommand(command);
        }
    });
}

void afterPaint(QWidget* widget, std::function<bool()> ready, std::function<void()> done) {
    new PaintWatch(widget, std::move(ready), std::move(done));
}

void scrollToEnd(QAbstractScrollArea* area) {
    auto* bar = area->verticalScrollBar();
    bar->setValue(0);
    area->viewport()->repaint();
    QList<long long> frames;
    QList<long long> work;
    while (bar->value() < bar->maximum()) {
        const auto start = nowNs();
        const auto startWork = threadCpuNs();
        // The last step may be shorter than a page: with a maximum of 1000, a value of 900 and a
        // page of 300, it lands on 1000 and the loop ends.
        bar->setValue(std::min(bar->maximum(), bar->value() + bar->pageStep()));
        // Drawn and flushed now, scroll bar included, rather than when the platform asks.
        area->viewport()->repaint();
        frames << nowNs() - start;
        work << threadCpuNs() - startWork;
        // Runs after both readings are taken, so other pending events get their turn without
        // adding to this frame's figures.
        QCoreApplication::processEvents();
    }
    // Content that fits the viewport has a maximum of 0, so no frame was timed and there is no
    // last element to read.
    if (frames.isEmpty()) {
        say(QStringLiteral("scrolled 0 0 0 0"));
        return;
    }
    // Sorting puts the longest frame last and the median in the middle; of four frames, index 2 is
    // taken, the upper of the middle two. The work list stays unsorted, so its maximum is searched
    // for and may belong to a different frame.
    std::sort(frames.begin(), frames.end());
    say(QStringLiteral("scrolled %1 %2 %3 %4")
            .arg(frames.size())
            .arg(frames.last())
            .arg(frames.at(frames.size() / 2))
            .arg(*std::max_element(work.cbegin(), work.cend())));
}

QWidget* inputTarget(QWidget* view) {
    auto* target = view;
    while (target->focusProxy())
        target = target->focusProxy();
    return target;
}

QWidget* webViewIn(QWidget* window) {
    // findChildren leaves out the widget it is called on, so the window itself is tested first.
    if (window->inherits("QWebEngineView"))
        return window;
    const auto children = window->findChildren<QWidget*>();
    const auto found = std::find_if(children.cbegin(), children.cend(),
                                    [](QWidget* child) { return child->inherits("QWebEngineView"); });
    return found == children.cend() ? nullptr : *found;
}

namespace {

// The receipt button's middle, in the page's coordinates (bench_server's counter page).
constexpr QPoint receiptButton(140, 70);
const QString receiptShown = QStringLiteral("Receipt shown");

// A merchant's pace: the first click a moment after the page is there, the next a moment
// after the pop-up has gone. Outside every timed span.
constexpr auto firstClickAfter = std::chrono::milliseconds(500);
constexpr auto nextClickAfter = std::chrono::milliseconds(200);
constexpr auto lostAfter = std::chrono::milliseconds(3000);

void click(QWidget* view, QPoint at) {
    auto* target = inputTarget(view);
    // The point is given in the view's coordinates, but the target may sit elsewhere: if it starts
    // 10 pixels further right, x 140 becomes 130.
    const QPointF point = target->mapFromGlobal(view->mapToGlobal(at));
    const auto global = target->mapToGlobal(point);
    // The pointer comes over the button first, as a hand moves it there.
    QMouseEvent move(QEvent::MouseMove, point, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, point, global, Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
}

// Calls shown once a window other than `opener` shows a web view whose page is titled
// "Receipt shown", with that window.
class PopupWatch : public QObject {
    Q_OBJECT
public:
    // A child of the opening view, gone with it.
    PopupWatch(QWidget* view, std::function<void(QWidget* window)> shown)
        : QObject(view)
        , m_opener(view->window())
        , m_shown(std::move(shown)) {
        // The pop-up does not exist yet, so its Show event can only be caught through the
        // application.
        qApp->installEventFilter(this);
    }

    bool seen() const { return m_window != nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (m_window || event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto* window = static_cast<QWidget*>(watched);
        if (!window->isWindow() || window == m_opener)
            return false;
        // Windows without a web view are passed over and the watch goes on.
        auto* view = webViewIn(window);
        if (!view)
            return false;
        m_window = window;
        qApp->removeEventFilter(this);
        // Connected by signature text because the view is known only by class name; this is why
        // the class needs Q_OBJECT and the moc include at the end.
        connect(view, SIGNAL(titleChanged(QString)), this, SLOT(onTitle(QString)));
        // The title may have been set before the connection was made, so the current one is
        // checked too, once the Show event has been dealt with. Both routes can bring the same
        // title, and m_told lets only the first report.
        QMetaObject::invokeMethod(this, "onTitle", Qt::QueuedConnection,
                                  Q_ARG(QString, view->property("title").toString()));
        return false;
    }

private slots:
    void onTitle(const QString& title) {
        if (title != receiptShown || m_told || !m_window)
            return;
        m_told = true;
        m_shown(m_window);
        deleteLater();
    }

private:
    QWidget* m_opener;
    std::function<void(QWidget*)> m_shown;
    QPointer<QWidget> m_window;
    bool m_told = false;
};

// State of one counter run. next() moves to the following dashboard, and receipt() calls itself
// through callbacks, one round per click, until the rounds are used up.
struct CounterRun {
    int count = 0;
    int clicks = 0;
    std::function<void(int, std::function<void(QWidget*)>)> openDashboard;
    int dashboard = 0;
    bool waitingForGo = false;

    void next() {
        if (++dashboard > count) {
            say(QStringLiteral("done"));
            return;
        }
        openDashboard(dashboard, [this](QWidget* view) {
            QTimer::singleShot(firstClickAfter, view, [this, view] { receipt(view, 1); });
        });
    }

    void receipt(QWidget* view, int round) {
        if (round > clicks) {
            // With a count of 20 the run pauses after dashboards 5 and 20; the "go" after the last
            // one makes next() say "done".
            if (dashboard == 5 || dashboard == count) {
                say(QStringLiteral("dashboards %1").arg(dashboard));
                waitingForGo = true;
            } else {
                // Out of the view's own callbacks: opening the next dashboard may delete it.
                QMetaObject::invokeMethod(
                    qApp, [this] { next(); }, Qt::QueuedConnection);
            }
            return;
        }
        // Shared because a repeated click restarts the clock that the pop-up callback reads.
        auto start = std::make_shared<long long>(0);
        auto* watch = new PopupWatch(view, [this, view, round, start](QWidget* window) {
            say(QStringLiteral("receipt %1").arg(nowNs() - *start));
            // Connected before close(), so a deletion caused by closing is not missed. With the
            // view as context, the next round is dropped if the view goes first.
            QObject::connect(window, &QObject::destroyed, view, [this, view, round] {
                QTimer::singleShot(nextClickAfter, view, [this, view, round] { receipt(view, round + 1); });
            });
            window->close();
        });
        // A child of the watch, so it stops when the watch is deleted after its report. It
        // repeats, clicking again every 3 s until a pop-up window is seen.
        auto* lost = new QTimer(watch);
        lost->setInterval(lostAfter);
        QObject::connect(lost, &QTimer::timeout, watch, [view, watch, lost, start] {
            // A window that is up but not yet titled means the click worked, so no second click is
            // made and the clock keeps running.
            if (watch->seen()) {
                lost->stop();
                return;
            }
            say(QStringLiteral("lost-click"));
            *start = nowNs();
            click(view, receiptButton);
        });
        lost->start();
        *start = nowNs();
        click(view, receiptButton);
    }
};

} // namespace

void runCounter(int count, int clicks,
                std::function<void(int, std::function<void(QWidget*)>)> openDashboard) {
    // The callbacks hold this bare pointer, so the run has to outlive them all.
    auto* run = new CounterRun{count, clicks, std::move(openDashboard)};
    listen([run](const QString& command) {
        // A "go" that comes while no pause is on is ignored, and clearing the flag first makes
        // each pause take just one.
        if (command == u"go" && run->waitingForGo) {
            run->waitingForGo = false;
            run->next();
        }
    });
    run->next();
}

} // namespace bench

#include "BenchSupport.moc"
