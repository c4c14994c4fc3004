#pragma once

#include <QString>

// The name a download is saved under, from the name the server gave: a plain file name that
// is valid on Windows as well (no folders, no characters or device names Windows reserves,
// no trailing dot or space, not hidden, not too long), "download" when nothing is left.
QString safeDownloadFileName(const QString& serverName);
