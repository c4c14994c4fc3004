/*
 * Draws two endless progress indicators from one shared clock. An animation that runs between show
 * and hide moves a phase from 0 to 1 and asks for repaints; each paintEvent computes its picture
 * from that phase alone.
 */
#include "ProgressIndicators.h"

#include "theme/Theme.h"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>
#include <numbers>

Turning::Turning(int period, QWidget* parent)
    : QWidget(parent)
    , m_animation(new QVariantAnimation(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(period);
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_phase = value.toReal();
        // The phase has already moved on, so skipped frames make the motion coarser but not
        // slower. With an interval of 100, a tick 16 ms after the last frame returns here.
        if (m_frameInterval > 0 && m_sinceFrame.isValid() && m_sinceFrame.elapsed() < m_frameInterval)
            return;
        m_sinceFrame.start();
        update();
    });
}

void Turning::showEvent(QShowEvent*) {
    m_animation->start();
}

void Turning::hideEvent(QHideEvent*) {
    m_animation->stop();
}

CircularProgress::CircularProgress(int diameter, qreal stroke, QColor color, QColor disc, QWidget* parent)
    : Turning(2000, parent)
    , m_stroke(stroke)
    , m_color(color)
    , m_disc(disc) {
    setFixedSize(diameter, diameter);
}

void CircularProgress::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half the pen width plus one pixel keeps the stroke inside the widget: a stroke of 4 gives 3.
    qreal inset = m_stroke / 2 + 1;
    if (m_disc.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_disc);
        painter.drawEllipse(rect());
        inset = 10;
    }
    painter.setPen(QPen(m_color, m_stroke, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    // The length goes from 30 degrees at phase 0 to 270 at 0.5 and back to 30 at 1, so the loop
    // closes without a jump.
    const auto sweep = 30.0 + 240.0 * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * phase()));
    const auto start = -720.0 * phase();
    painter.drawArc(QRectF(rect()).adjusted(inset, inset, -inset, -inset), qRound(start * 16),
                    qRound(sweep * 16));
}

LinearProgress::LinearProgress(QColor color, QWidget* parent)
    : Turning(1500, parent)
    , m_color(color) {
    setFixedHeight(thickness);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LinearProgress::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    auto track = m_color;
    track.setAlphaF(theme::trackAlpha);
    painter.fillRect(rect(), track);
    const qreal segment = width() * 0.4;
    // At a width of 100 the segment is 40 and its left edge runs from -40 to 100, so the restart
    // happens out of sight.
    const qreal left = -segment + (width() + segment) * phase();
    painter.fillRect(QRectF(left, 0, segment, height()), m_color);
}
