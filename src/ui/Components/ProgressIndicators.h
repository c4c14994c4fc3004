#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QWidget>

class QVariantAnimation;

// A phase from 0 to 1 that runs round for as long as its widget is visible, so a hidden
// indicator costs nothing.
class Turning : public QWidget {
public:
    Turning(int period, QWidget* parent = nullptr);

    // Draws at most one frame per interval (0: at the animation clock's own rate).
    void setFrameInterval(int milliseconds) { m_frameInterval = milliseconds; }

protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    qreal phase() const { return m_phase; }

private:
    QVariantAnimation* m_animation;
    qreal m_phase = 0;
    int m_frameInterval = 0;
    QElapsedTimer m_sinceFrame;
};

// A circular indeterminate indicator: an arc that turns while its length breathes,
// optionally on a disc of its own.
class CircularProgress : public Turning {
public:
    CircularProgress(int diameter, qreal stroke, QColor color, QColor disc = Qt::transparent,
                     QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal m_stroke;
    QColor m_color;
    QColor m_disc;
};

// A thin indeterminate bar: a segment sweeping across a pale track.
class LinearProgress : public Turning {
public:
    static constexpr int thickness = 4;

    explicit LinearProgress(QColor color, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor m_color;
};
