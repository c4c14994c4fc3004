#include "Loader.h"

#include "AccessibleRoles.h"
#include "theme/Theme.h"
#include "ui/Components/ProgressIndicators.h"
#include "ui/Controllers/PageStack.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPointer>

#include <utility>

namespace {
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

BusyOverlayHold Load::hold(QWidget* context) {
    const bool free = !slot().overlay;
    load(context);
    return BusyOverlayHold(free ? slot().overlay.data() : nullptr);
}

BusyOverlayHold::BusyOverlayHold(BusyOverlay* overlay)
    : m_overlay(overlay) {}

BusyOverlayHold::BusyOverlayHold(BusyOverlayHold&& other) noexcept
    : m_overlay(std::exchange(other.m_overlay, nullptr)) {}

BusyOverlayHold& BusyOverlayHold::operator=(BusyOverlayHold&& other) noexcept {
    if (this != &other) {
        hide();
        m_overlay = std::exchange(other.m_overlay, nullptr);
    }
    return *this;
}

BusyOverlayHold::~BusyOverlayHold() {
    hide();
}

void BusyOverlayHold::hide() {
    if (auto overlay = std::exchange(m_overlay, nullptr); overlay && slot().overlay == overlay)
        Load::unload();
}

void BusyOverlayHold::release() {
    m_overlay = nullptr;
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
    : m_spinner(new CircularProgress(48, 4, theme::accent, theme::white, this)) {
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
    painter.fillRect(rect(), theme::busyVeil);
}
