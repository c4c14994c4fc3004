/*
 * Carries a window's placement through a small JSON file. restore() reads it, fits it to the
 * present screens and applies it. From then on the event filter starts a delay timer at each
 * change, and the timer's save() takes current() and writes it; closing the window saves without
 * the delay. restore() belongs before the window is shown, because changes to a hidden window
 * start no save.
 */
#include "WindowGeometry.h"

#include "core/Diagnostics.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QScreen>
#include <QWidget>
#include <QWindowStateChangeEvent>

namespace {

// About a title bar's height: a window whose top band shows on a screen can be grabbed there.
constexpr int topBandHeight = 40;
// A window counts as within reach on a screen when at least this much of its top band's width
// shows there.
constexpr int topBandMinimumWidth = 60;

} // namespace

WindowGeometry::WindowGeometry(QWidget* window, QString file)
    : QObject(window)
    , m_window(window)
    , m_file(std::move(file)) {
    // Each change restarts the timer, so a drag with its many moves ends in one write, 500 ms
    // after the last.
    m_pendingSave.setSingleShot(true);
    m_pendingSave.setInterval(saveDelayMs);
    connect(&m_pendingSave, &QTimer::timeout, this, &WindowGeometry::save);
    // A quit that closes no window still leaves the place it had.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (m_pendingSave.isActive())
            save();
    });
    window->installEventFilter(this);
}

std::optional<WindowGeometry::Placement> WindowGeometry::read(const QString& file) {
    QFile in(file);
    // No file is the normal case on a first run, so it passes without a diagnostic line.
    if (!in.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Damaged JSON, or a file cut off at 4096 bytes, gives an empty object, and a missing or
    // non-numeric value becomes 0. Both end in the size check below.
    const auto object = QJsonDocument::fromJson(in.read(4096)).object();
    const QRect normal(object.value(u"x").toInt(), object.value(u"y").toInt(), object.value(u"width").toInt(),
                       object.value(u"height").toInt());
    // True when width or height is below 1. A missing x or y alone passes, as 0.
    if (normal.isEmpty()) {
        diagnosticLine(
            QStringLiteral("The window's saved place could not be read; it opens at its usual place"));
        return std::nullopt;
    }
    return Placement{normal, object.value(u"maximized").toBool()};
}

bool WindowGeometry::write(const QString& file, const Placement& placement) {
    QDir().mkpath(QFileInfo(file).absolutePath());
    // QSaveFile writes to a temporary file and replaces the old one only in commit(), so a write
    // that fails midway leaves the last good placement. commit() also returns false when an
    // earlier write failed.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    const QJsonObject object{{"x", placement.normal.x()},
                             {"y", placement.normal.y()},
                             {"width", placement.normal.width()},
                             {"height", placement.normal.height()},
                             {"maximized", placement.maximized}};
    out.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
    return out.commit();
}

QRect WindowGeometry::fitted(const QRect& normal, const QSize& minimum, const QSize& maximum,
                             const QList<QRect>& availableAreas, const QRect& primaryArea) {
    // The maximum is applied last and wins if the limits conflict. With limits of 1150x600 and
    // 1900x1000, a saved 2400x500 becomes 1900x600.
    QRect rect(normal.topLeft(), normal.size().expandedTo(minimum).boundedTo(maximum));
    const QRect topBand(rect.x(), rect.y(), rect.width(), topBandHeight);
    const auto home = std::find_if(availableAreas.begin(), availableAreas.end(), [&](const QRect& area) {
        // On an area 1920 wide from x = 0, a window at x = 1860 shows 60 pixels and stays; at x =
        // 1870 it shows 50 and is moved, unless another screen shows enough of it.
        return area.intersected(topBand).width() >= topBandMinimumWidth;
    });
    if (home != availableAreas.end()) {
        // Its screen is still there; only a title bar above the screen's top is brought down.
        rect.moveTop(std::max(rect.top(), home->top()));
        return rect;
    }
    // Its screen is gone: as near its old place as the primary screen allows, and its top-left
    // corner on the screen when it is larger.
    rect.moveLeft(
        std::max(primaryArea.left(), std::min(rect.left(), primaryArea.right() + 1 - rect.width())));
    // QRect's bottom() is top + height - 1, hence the + 1. On an area 1080 high from 0, a window
    // 600 high at y = 900 goes to 1080 - 600 = 480. The outer max comes last, so a window taller
    // than the area starts at its top.
    rect.moveTop(std::max(primaryArea.top(), std::min(rect.top(), primaryArea.bottom() + 1 - rect.height())));
    return rect;
}

void WindowGeometry::restore() {
    if (!m_window)
        return;
    const auto placement = read(m_file);
    if (!placement)
        return;
    QList<QRect> areas;
    for (const auto* screen : QGuiApplication::screens())
        areas.append(screen->availableGeometry());
    const auto* primary = QGuiApplication::primaryScreen();
    m_window->setGeometry(fitted(placement->normal, m_window->minimumSize(), m_window->maximumSize(), areas,
                                 primary ? primary->availableGeometry() : QRect()));
    // Follows setGeometry, so that leaving the maximised state has the fitted rectangle to go back
    // to.
    if (placement->maximized)
        m_window->setWindowState(m_window->windowState() | Qt::WindowMaximized);
}

WindowGeometry::Placement WindowGeometry::current() const {
    const auto state = m_window->windowState();
    auto normal = m_window->normalGeometry();
    // In an ordinary state the window's present geometry is its normal one; it also stands in when
    // Qt has no valid normal geometry.
    if (!normal.isValid() || !(state & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
        normal = m_window->geometry();
    // In full screen the state before it decides, as remembered by the event filter.
    const bool maximized =
        state & Qt::WindowFullScreen ? m_maximizedBeforeFullScreen : bool(state & Qt::WindowMaximized);
    return {normal, maximized};
}

bool WindowGeometry::save() {
    // This write covers whatever change was pending.
    m_pendingSave.stop();
    if (!m_window)
        return false;
    if (write(m_file, current()))
        return true;
    diagnosticLine(QStringLiteral("The window's place could not be saved"));
    return false;
}

bool WindowGeometry::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::WindowStateChange: {
        const auto old = static_cast<QWindowStateChangeEvent*>(event)->oldState();
        // Only the step into full screen is recorded. A maximised window that goes full screen and
        // is closed there is saved as maximised.
        if ((m_window->windowState() & Qt::WindowFullScreen) && !(old & Qt::WindowFullScreen))
            m_maximizedBeforeFullScreen = old & Qt::WindowMaximized;
        [[fallthrough]];
    }
    case QEvent::Move:
    case QEvent::Resize:
        // Geometry set before the window is shown, as restore() does, is not a change to save.
        if (m_window->isVisible())
            m_pendingSave.start();
        break;
    case QEvent::Close:
        save();
        break;
    default:
        break;
    }
    return false;
}
