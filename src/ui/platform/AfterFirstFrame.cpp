#include "AfterFirstFrame.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

// Watches every paint of the application: a widget's children paint on their own, and the
// first frame of a screen may be theirs alone.
class FirstPaintWatch : public QObject {
public:
    FirstPaintWatch(QWidget* widget, std::function<void()> work)
        : QObject(QCoreApplication::instance())
        , m_widget(widget)
        , m_work(std::move(work)) {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || m_seen || !watched->isWidgetType())
            return false;
        if (!m_widget) {
            m_seen = true;
            QCoreApplication::instance()->removeEventFilter(this);
            deleteLater();
            return false;
        }
        auto* painted = static_cast<QWidget*>(watched);
        if (painted != m_widget && !m_widget->isAncestorOf(painted))
            return false;
        m_seen = true;
        QCoreApplication::instance()->removeEventFilter(this);
        // Queued: the paint under way is flushed to the screen before the work starts.
        QTimer::singleShot(0, this, [this] {
            if (m_widget)
                m_work();
            deleteLater();
        });
        return false;
    }

private:
    QPointer<QWidget> m_widget;
    std::function<void()> m_work;
    bool m_seen = false;
};

} // namespace

void runAfterFirstFrame(QWidget* widget, std::function<void()> work) {
    new FirstPaintWatch(widget, std::move(work));
    // Drawn before, it may have nothing more to draw: without a frame the work would wait.
    if (widget && widget->isVisible())
        widget->update();
}

void runWhenIdle(QObject* context, std::function<void()> work) {
    QObject::connect(
        QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, context,
        [context, work = std::move(work)] { QMetaObject::invokeMethod(context, work, Qt::QueuedConnection); },
        Qt::SingleShotConnection);
}
