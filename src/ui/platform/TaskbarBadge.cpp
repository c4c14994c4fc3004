/*
 * On Windows the count is drawn into a small image, made into an icon and handed to the taskbar
 * overlay. Elsewhere the same function has an empty body, so callers need no platform check.
 */
#include "TaskbarBadge.h"

#include <QWidget>

#ifdef Q_OS_WIN
#include "ui/platform/windows/Win32TaskbarOverlay.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace {

// A small round badge in the accent of notification counts, with the count (9+ above nine).
QImage badgeImage(int count) {
    constexpr int size = 16;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels; the corners outside the circle must be cleared.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xd3, 0x2f, 0x2f));
    painter.drawEllipse(QRectF(0, 0, size, size));
    QFont font;
    // Two characters need a smaller font: 7 is drawn at 11 pixels, 12 as "9+" at 8.
    font.setPixelSize(count > 9 ? 8 : 11);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter,
                     count > 9 ? QStringLiteral("9+") : QString::number(count));
    return image;
}

} // namespace

void showTaskbarBadge(QWidget* window, int count) {
    // winId() would force a native window into being, so a count that comes before there is one is
    // dropped, and the caller has to tell it again later.
    if (!window || !window->windowHandle())
        return;
    auto* hwnd = reinterpret_cast<void*>(window->winId());
    if (count <= 0) {
        taskbaroverlay::setOverlay(hwnd, nullptr, nullptr);
        return;
    }
    const HICON icon = badgeImage(count).toHICON();
    // Keeps the exact number where the image shortens it: 12 gives "12 unread" beside "9+".
    const auto description = QStringLiteral("%1 unread").arg(count).toStdWString();
    taskbaroverlay::setOverlay(hwnd, icon, description.c_str());
    // The taskbar keeps its own copy.
    DestroyIcon(icon);
}

#else

void showTaskbarBadge(QWidget*, int) {}

#endif
