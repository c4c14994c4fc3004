#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <chrono>

class QLabel;
class QVariantAnimation;

// The error toast: the only feedback for a field left empty. Each one is independent and
// owns its life timer; any number can be on screen at once.
class Toast {
public:
    // Shows one error toast with text at the bottom of the window of context, above every
    // page and dialog. Shows nothing when context is on no page stack.
    static void ToastError(const QString& text, QWidget* context);

    // How long a toast stays after it is first drawn; tests shorten it.
    static void setLifeTime(std::chrono::milliseconds life);
};

// One toast on the overlay layer. It rises into place and starts its life timer when first
// drawn, and is gone at once when the timer runs out or it is tapped.
class ErrorToast : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize toastSize{350, 80};
    static constexpr qreal riseFraction = 0.3;
    static constexpr int riseDuration = 1000;
    static constexpr qreal iconFrom = 28;
    static constexpr qreal iconTo = 34;
    static constexpr int pulseDuration = 1200;

    ErrorToast(const QString& text, std::chrono::milliseconds life, QWidget* layer);

    QString text() const;
    // Whether it has been drawn and its life timer started.
    bool hasStarted() const { return m_started; }
    bool isPulsing() const;
    qreal iconSize() const { return m_iconSize; }
    // Where it comes to rest, in its layer's coordinates.
    QRect restingGeometry() const;

    static QColor errorColor();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void begin();
    void dismiss();
    void place();

    QLabel* m_text;
    QTimer m_life;
    QVariantAnimation* m_rise;
    QVariantAnimation* m_pulse;
    qreal m_offset;
    qreal m_iconSize = iconFrom;
    bool m_started = false;
    bool m_pressed = false;
};
