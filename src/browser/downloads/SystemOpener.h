#pragma once

#include <QUrl>

#include <functional>

// Hands a file or folder to the system's own program for it (QDesktopServices), behind a
// seam that tests replace to see what would be opened.
bool openWithSystem(const QUrl& address);

using SystemOpener = std::function<bool(const QUrl& address)>;
// Replaces the system's handler; an empty opener brings it back. Returns the one replaced.
SystemOpener setSystemOpener(SystemOpener opener);
