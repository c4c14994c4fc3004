#include "BenchSupport.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <time.h>
#include <unistd.h>

namespace bench {

namespace {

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
        if (m_inside || event->type() != QEvent::Paint || !m_ready())
            return false;
        m_inside = true;
        QCoreApplication::sendEvent(watched, event);
        m_inside = false;
        watched->removeEventFilter(this);
        m_done();
        deleteLater();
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
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

long long nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

void listen(std::function<void(const QString& command)> onCommand) {
    auto* counter = new FrameCounter(qApp);
    qApp->installEventFilter(counter);
    auto* notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, qApp);
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [=] {
        char chunk[256];
        const auto got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) {
            notifier->setEnabled(false);
            QApplication::quit();
            return;
        }
        buffer->append(chunk, got);
        qsizetype end;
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
        bar->setValue(std::min(bar->maximum(), bar->value() + bar->pageStep()));
        // Drawn and flushed now, scroll bar included, rather than when the platform asks.
        area->viewport()->repaint();
        frames << nowNs() - start;
        work << threadCpuNs() - startWork;
        QCoreApplication::processEvents();
    }
    if (frames.isEmpty()) {
        say(QStringLiteral("scrolled 0 0 0 0"));
        return;
    }
    std::sort(frames.begin(), frames.end());
    say(QStringLiteral("scrolled %1 %2 %3 %4")
            .arg(frames.size())
            .arg(frames.last())
            .arg(frames.at(frames.size() / 2))
            .arg(*std::max_element(work.cbegin(), work.cend())));
}

} // namespace bench
