/*
 * Waits for the first paint event through a filter on the application object, then runs the work
 * from a zero timer and deletes the watcher.
 */
#include "AfterFirstFrame.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>

namespace {

class FirstPaintWatch : public QObject {
public:
    FirstPaintWatch(QObject* context, std::function<void()> work)
        : QObject(QCoreApplication::instance())
        , m_context(context)
        , m_work(std::move(work)) {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Paint || m_seen)
            return false;
        m_seen = true;
        QCoreApplication::instance()->removeEventFilter(this);
        // Queued: the paint under way is flushed to the screen before the work starts.
        QTimer::singleShot(0, this, [this] {
            if (m_context)
                m_work();
            deleteLater();
        });
        // False lets the paint go on to its widget; true would swallow it.
        return false;
    }

private:
    QPointer<QObject> m_context;
    std::function<void()> m_work;
    bool m_seen = false;
};

} // namespace

void runAfterFirstFrame(QObject* context, std::function<void()> work) {
    // The application object, which must already exist, is the parent and frees a watcher that
    // never sees a paint.
    new FirstPaintWatch(context, std::move(work));
}
