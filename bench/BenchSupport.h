#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QAbstractScrollArea;
class QWidget;

// What every benchmark program shares: one clock, one way to speak to bench/run.sh, and a
// frame counter. Lines go to stdout; commands come one per line on stdin.
namespace bench {

// CLOCK_MONOTONIC in nanoseconds, the clock bench/run.sh reads too.
long long nowNs();

void say(const QString& line);

// Counts the frames of every top-level window (one per update request it handles) and
// answers the command "frames" with "frames <count>". Other commands go to onCommand;
// end of input quits the application.
void listen(std::function<void(const QString& command)> onCommand = {});

// Calls done once widget has finished painting a frame for which ready() holds.
void afterPaint(QWidget* widget, std::function<bool()> ready, std::function<void()> done);

// Scrolls area from the top to the end a page per frame, each frame drawn at once, and
// says "scrolled <frames> <longest frame ns> <median frame ns> <longest frame's work ns>",
// the last in CPU time of the UI thread.
void scrollToEnd(QAbstractScrollArea* area);

// The widget a web view (a QWebEngineView, found by class name: the programs link the engine
// in their own way) takes its input with: the end of its focus proxies.
QWidget* inputTarget(QWidget* view);

// The first QWebEngineView in window, window itself included; null if there is none.
QWidget* webViewIn(QWidget* window);

// A day at the counter, the same on both sides: for dashboard 1 to count, openDashboard(i,
// loaded) opens profile i's dashboard and calls loaded with its web view once the page has
// loaded; then, at a merchant's pace, `clicks` times: a click (press and release on the view's
// input widget) on the page's receipt button, "receipt <ns>" from the press to the pop-up's
// page titled "Receipt shown", and the pop-up window closed and gone. After dashboard 5 and
// the last it says "dashboards <i>" and waits for "go" on stdin; "done" at the end. A click
// that opens nothing within 3 s is said ("lost-click") and made again, timed afresh.
void runCounter(int count, int clicks,
                std::function<void(int i, std::function<void(QWidget* view)> loaded)> openDashboard);

} // namespace bench
