#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QWidget>

// Window management for the main window: its size limits and full screen.
class WindowManager : public QObject {
    Q_OBJECT
public:
    explicit WindowManager(QWidget* window, QObject* parent = nullptr);

    QCoro::Task<> initialize();
    // A limit is given in logical pixels with the device pixel ratio read when it is set;
    // the native window receives logical size × ratio physical pixels.
    void setMinimumSize(QSize logical, qreal devicePixelRatio);
    void setMaximumSize(QSize logical, qreal devicePixelRatio);
    // In full screen the window covers the whole display, whatever its limits; they apply
    // again once it leaves full screen.
    void setFullScreen(bool on);

    QWidget* window() const { return m_window; }

    static WindowManager* of(const QWidget* widget);

    static constexpr QSize minimumWindowSize{1150, 600};
    static constexpr QSize maximumWindowSize{1900, 1000};

private:
    QSize toWindowUnits(QSize logical, qreal devicePixelRatio) const;

    void applyLimits();

    QPointer<QWidget> m_window;
    QSize m_minimumSize{0, 0};
    QSize m_maximumSize{QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    bool m_fullScreen = false;
};
