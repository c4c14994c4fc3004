#include "WindowManager.h"

#include <QWidget>
#include <QWindow>

#include <cmath>

WindowManager::WindowManager(QWidget* window, QObject* parent)
    : QObject(parent)
    , m_window(window) {
    window->setProperty("windowManager", QVariant::fromValue(static_cast<QObject*>(this)));
}

WindowManager* WindowManager::of(const QWidget* widget) {
    if (!widget)
        return nullptr;
    return qobject_cast<WindowManager*>(widget->window()->property("windowManager").value<QObject*>());
}

QCoro::Task<> WindowManager::initialize() {
    // Qt's window is ready once it exists; nothing to wait for on this platform.
    co_return;
}

QSize WindowManager::toWindowUnits(QSize logical, qreal devicePixelRatio) const {
    // Qt sizes widgets in device-independent pixels of the window's own ratio; the
    // physical limit is logical × the ratio read when the limit was asked for.
    const qreal windowRatio = m_window->devicePixelRatioF();
    return QSize(static_cast<int>(std::lround(logical.width() * devicePixelRatio / windowRatio)),
                 static_cast<int>(std::lround(logical.height() * devicePixelRatio / windowRatio)));
}

void WindowManager::setMinimumSize(QSize logical, qreal devicePixelRatio) {
    if (!m_window)
        return;
    m_minimumSize = toWindowUnits(logical, devicePixelRatio);
    applyLimits();
}

void WindowManager::setMaximumSize(QSize logical, qreal devicePixelRatio) {
    if (!m_window)
        return;
    m_maximumSize = toWindowUnits(logical, devicePixelRatio);
    applyLimits();
}

void WindowManager::applyLimits() {
    if (m_fullScreen)
        return;
    m_window->setMinimumSize(m_minimumSize);
    m_window->setMaximumSize(m_maximumSize);
}

void WindowManager::setFullScreen(bool on) {
    if (!m_window)
        return;
    m_fullScreen = on;
    if (on) {
        // A display smaller than the minimum or larger than the maximum would otherwise
        // leave the window short of its edges or spilling over them.
        m_window->setMinimumSize(0, 0);
        m_window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        m_window->showFullScreen();
    } else {
        m_window->showNormal();
        applyLimits();
    }
}
