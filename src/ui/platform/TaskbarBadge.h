#pragma once

class QWidget;

// The unread count as a badge on the window's taskbar button: an overlay icon on Windows
// (windows/Win32TaskbarOverlay.h); elsewhere the desktop has no such place and nothing
// happens. A count of 0 takes the badge away.
void showTaskbarBadge(QWidget* window, int count);
