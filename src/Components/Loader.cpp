#include "Loader.h"

#include "AccessibleRoles.h"
#include "Controllers/PageStack.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QVariantAnimation>

#include <cmath>
#include <numbers>

namespace {
// A circular indeterminate spinner: an arc that turns while its length breathes. It only
// animates while it is visible.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent)
        : QWidget(parent)
        , m_animation(new QVariantAnimation(this)) {
        setFixedSize(48, 48);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        m_animation->setStartValue(0.0);
        m_animation->setEndValue(1.0);
        m_animation->setDuration(2000);
        m_animation->setLoopCount(-1);
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_phase = value.toReal();
            update();
        });
    }

protected:
    void showEvent(QShowEvent*) override { m_animation->start(); }
    void hideEvent(QHideEvent*) override { m_animation->stop(); }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(rect());
        QPen pen(QColor(0x2e, 0x7d, 0x32), 4.0, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const auto sweep = 30.0 + 240.0 * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * m_phase));
        const auto start = -720.0 * m_phase;
        painter.drawArc(QRectF(rect()).adjusted(10, 10, -10, -10), qRound(start * 16), qRound(sweep * 16));
    }

private:
    QVariantAnimation* m_animation;
    qreal m_phase = 0;
};

struct Slot {
    QPointer<BusyOverlay> overlay;
    bool inserted = false;
    // The overlay layer of the latest load.
    QPointer<PageStack> layer;
    QPointer<QWidget> focusBefore;
};

Slot& slot() {
    static Slot s;
    return s;
}

void insert(BusyOverlay* overlay) {
    auto& s = slot();
    if (s.overlay != overlay || s.inserted || !s.layer)
        return;
    s.focusBefore = QApplication::focusWidget();
    overlay->attach(s.layer);
    s.layer->addOverlay(overlay);
    s.inserted = true;
    overlay->setFocus(Qt::OtherFocusReason);
}
} // namespace

void Load::load(QWidget* context) {
    auto& s = slot();
    s.layer = PageStack::of(context);
    if (s.overlay)
        return;
    auto* overlay = new BusyOverlay;
    s.overlay = overlay;
    s.inserted = false;
    // A queued call runs once control is back in the event loop, after the handler that
    // called load has finished and the pending frame has been drawn. A handler that loads
    // and unloads in one go therefore never shows the overlay.
    QMetaObject::invokeMethod(
        overlay, [overlay] { insert(overlay); }, Qt::QueuedConnection);
}

void Load::unload() {
    auto& s = slot();
    QPointer<BusyOverlay> overlay = s.overlay;
    const bool inserted = s.inserted;
    s.overlay = nullptr;
    s.inserted = false;
    if (!overlay)
        return;
    if (!inserted) {
        delete overlay.data();
        return;
    }
    // The layer may be gone with its window; the overlay went with it and there is
    // nothing left to take away.
    if (auto* layer = qobject_cast<PageStack*>(overlay->parentWidget()))
        layer->removeOverlay(overlay);
    const bool hadFocus = overlay->hasFocus();
    overlay->hide();
    overlay->deleteLater();
    if (hadFocus && s.focusBefore && s.focusBefore->isVisible())
        s.focusBefore->setFocus(Qt::OtherFocusReason);
    s.focusBefore = nullptr;
}

bool Load::isPending() {
    return slot().overlay && !slot().inserted;
}

bool Load::isShown() {
    return slot().overlay && slot().inserted;
}

QWidget* Load::overlay() {
    return slot().overlay;
}

BusyOverlay::BusyOverlay()
    : m_spinner(new Spinner(this)) {
    installAccessibleRoles();
    setObjectName(QStringLiteral("busyOverlay"));
    setAccessibleName(QStringLiteral("Busy"));
    setFocusPolicy(Qt::StrongFocus);
    hide();
}

void BusyOverlay::attach(PageStack* layer) {
    setParent(layer);
    layer->installEventFilter(this);
    place();
}

void BusyOverlay::place() {
    auto* layer = parentWidget();
    if (!layer)
        return;
    setGeometry(0, 0, layer->width(), qMax(0, layer->height() - uncoveredStrip));
    // The spinner sits in the middle of the whole window, not of the covered part.
    auto area = m_spinner->rect();
    area.moveCenter(QPoint(layer->width() / 2, layer->height() / 2));
    m_spinner->move(area.topLeft());
}

bool BusyOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

bool BusyOverlay::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::ContextMenu:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    // Accepting the override keeps the window's shortcuts from firing beneath.
    case QEvent::ShortcutOverride:
        event->accept();
        return true;
    default:
        return QWidget::event(event);
    }
}

bool BusyOverlay::focusNextPrevChild(bool) {
    return true;
}

void BusyOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 64));
}
