/*
 * Shows error messages as cards at the bottom of the page stack that holds a given widget. The
 * first paint starts the life timer and queues the rise; the timer or a tap then leads to
 * dismiss(), which takes the card off the stack and deletes it. The icon's pulse runs separately,
 * between show and hide. Both the rise and a resize of the layer move the card through place(),
 * which adds the current offset to the resting place.
 */
#include "Toast.h"

#include "AccessibleRoles.h"

#include "Fonts.h"
#include "theme/Theme.h"
#include "ui/Controllers/PageStack.h"
#include <QAccessible>

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace {
// Read when a toast is created, so a change leaves the toasts already on screen as they are.
std::chrono::milliseconds toastLife{3000};

constexpr int barWidth = 6;
constexpr int iconBox = 48;
} // namespace

void Toast::ToastError(const QString& text, QWidget* context) {
    auto* stack = PageStack::of(context);
    if (!stack)
        return;
    stack->addOverlay(new ErrorToast(text, toastLife, stack));
}

void Toast::setLifeTime(std::chrono::milliseconds life) {
    toastLife = life;
}

// The offset starts at 0.3 of the height of 80, so the card begins 24 pixels below its resting
// place, partly under the layer's bottom edge.
ErrorToast::ErrorToast(const QString& text, std::chrono::milliseconds life, QWidget* layer)
    : QWidget(layer)
    , m_text(new QLabel(text, this))
    , m_rise(new QVariantAnimation(this))
    , m_pulse(new QVariantAnimation(this))
    , m_offset(riseFraction * toastSize.height()) {
    installAccessibleRoles();
    setAccessibleName(text);
    // Promises Qt that paintEvent covers the whole card, so the fill of the full rectangle there
    // must stay.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(toastSize);
    setCursor(Qt::PointingHandCursor);

    // Markup in a message is shown as typed instead of being interpreted.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Presses on the label go to the toast, so a tap on the text dismisses it as well.
    m_text->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_text->setFont(theme::pixelFont(m_text->font(), 14));
    auto palette = m_text->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    m_text->setPalette(palette);
    // The text starts at 6 + 48 + 4 = 58, which leaves 350 - 58 - 12 = 280 pixels for it. The size
    // must be fixed before width() is read here.
    const auto textLeft = barWidth + iconBox + 4;
    m_text->setGeometry(textLeft, 6, width() - textLeft - 12, height() - 12);

    m_life.setSingleShot(true);
    // A coarse timer may fire up to 5 % early.
    m_life.setTimerType(Qt::PreciseTimer);
    m_life.setInterval(life);
    connect(&m_life, &QTimer::timeout, this, &ErrorToast::dismiss);

    m_rise->setStartValue(m_offset);
    m_rise->setEndValue(0.0);
    m_rise->setDuration(riseDuration);
    m_rise->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_rise, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_offset = value.toReal();
        place();
    });

    m_pulse->setStartValue(iconFrom);
    m_pulse->setEndValue(iconTo);
    m_pulse->setDuration(pulseDuration);
    m_pulse->setEasingCurve(QEasingCurve::OutBounce);
    m_pulse->setLoopCount(-1);
    connect(m_pulse, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_iconSize = value.toReal();
        // Only the strip with the bar and the icon changes with the pulse, so the text area is not
        // repainted.
        update(0, 0, barWidth + iconBox, height());
    });

    // A child gets no event when its parent is resized, so the toast watches the layer to stay
    // centred at its bottom.
    layer->installEventFilter(this);
    place();
}

QString ErrorToast::text() const {
    return m_text->text();
}

bool ErrorToast::isPulsing() const {
    return m_pulse->state() == QAbstractAnimation::Running;
}

QColor ErrorToast::errorColor() {
    return theme::error;
}

QRect ErrorToast::restingGeometry() const {
    const auto area = parentWidget() ? parentWidget()->rect() : QRect();
    // In a layer of 1000 by 700 the card rests at x 325 and y 620.
    return QRect(QPoint((area.width() - toastSize.width()) / 2, area.height() - toastSize.height()),
                 toastSize);
}

void ErrorToast::place() {
    move(restingGeometry().topLeft() + QPoint(0, qRound(m_offset)));
}

bool ErrorToast::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void ErrorToast::paintEvent(QPaintEvent*) {
    // The life counts from the first paint, so time spent waiting to be drawn is not lost. The
    // flag keeps later repaints from starting the timer again.
    if (!m_started) {
        m_started = true;
        m_life.start();
        // Moving the widget from inside its own paint is not allowed; the rise starts
        // right after this frame.
        QMetaObject::invokeMethod(this, &ErrorToast::begin, Qt::QueuedConnection);
    }
    QPainter painter(this);
    const auto red = errorColor();
    auto background = red;
    background.setAlphaF(theme::errorTintAlpha);
    // The red tint over the surface: the application's palette is always the light one.
    painter.fillRect(rect(), theme::surface);
    painter.fillRect(rect(), background);
    painter.fillRect(QRect(0, 0, barWidth, height()), red);
    paintMaterialIcon(painter, QRectF(barWidth, 0, iconBox, height()), QStringLiteral("error"), red,
                      m_iconSize);
}

void ErrorToast::begin() {
    m_rise->start();
}

void ErrorToast::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_pulse->start();
    // Screen readers speak an alert when told of it, whatever holds the focus: an open dialog
    // keeps it while the toast shows.
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

void ErrorToast::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_pulse->stop();
    m_iconSize = iconFrom;
}

void ErrorToast::mousePressEvent(QMouseEvent* event) {
    event->accept();
    m_pressed = event->button() == Qt::LeftButton;
}

void ErrorToast::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    // A tap needs the left button both pressed and released on the card; sliding off before the
    // release keeps the toast.
    if (m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        dismiss();
    m_pressed = false;
}

// Stops the timer first, so that it cannot fire after a tap. Deletion is deferred because this
// runs inside the toast's own mouse or timer handling.
void ErrorToast::dismiss() {
    m_life.stop();
    m_rise->stop();
    if (auto* stack = qobject_cast<PageStack*>(parentWidget()))
        stack->removeOverlay(this);
    hide();
    deleteLater();
}
