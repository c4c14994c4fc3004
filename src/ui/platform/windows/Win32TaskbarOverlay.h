#pragma once

// The taskbar button's overlay icon on Windows (ITaskbarList3::SetOverlayIcon), declared
// without Qt so that its file also builds with mingw-w64 on its own.

namespace taskbaroverlay {

// Puts icon (an HICON; null clears it) over the taskbar button of window (an HWND), with
// description for screen readers. False when the taskbar cannot be asked (no shell, or the
// button is not there yet).
bool setOverlay(void* window, void* icon, const wchar_t* description);

} // namespace taskbaroverlay
