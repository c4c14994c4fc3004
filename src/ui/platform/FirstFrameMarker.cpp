/*
 * An application-wide event filter looks at paint events, prints a time for a class still waiting
 * and strikes its name off the list. It lets every event through and deletes itself once the list
 * is empty.
 */
#include "FirstFrameMarker.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <chrono>
#include <cstdio>

namespace {

class FirstFrameFilter : public QObject {
public:
    FirstFrameFilter(const QStringList& classNames, QObject* parent)
        : QObject(parent)
        , m_waiting(classNames) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || !watched->isWidgetType())
            return false;
        // Climbs from the painted widget to its ancestors, as a container may be painted only
        // through its children. inherits() also accepts subclasses. One paint settles one name at
        // most; the others wait for a later paint.
        for (auto* widget = static_cast<QWidget*>(watched); widget; widget = widget->parentWidget()) {
            for (qsizetype i = 0; i < m_waiting.size(); ++i) {
                const auto name = m_waiting.at(i).toLatin1();
                if (!widget->inherits(name.constData()))
                    continue;
                const auto now = std::chrono::steady_clock::now().time_since_epoch();
                std::printf("frame %s %lld\n", name.constData(),
                            static_cast<long long>(std::chrono::nanoseconds(now).count()));
                // Output to a pipe is buffered in blocks; without the flush a reader would get the
                // line late.
                std::fflush(stdout);
                m_waiting.removeAt(i);
                if (m_waiting.isEmpty())
                    deleteLater();
                return false;
            }
        }
        return false;
    }

private:
    QStringList m_waiting;
};

} // namespace

void markFirstFrames(const QStringList& classNames) {
    // The filter deletes itself only after striking off a name, so with none it would stay for the
    // whole run.
    if (classNames.isEmpty())
        return;
    qApp->installEventFilter(new FirstFrameFilter(classNames, qApp));
}
