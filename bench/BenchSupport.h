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

} // namespace bench
