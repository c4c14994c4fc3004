#pragma once

#include <QString>

// One rule for every name the app gives a file from what a site chose (a download's name, a
// page's title as a PDF): a plain name that is valid on Windows as well and shows what it is.
// No folders, no characters Windows reserves, no control, format or bidirectional
// characters (invisible, or turning "gpj.exe" into "exe.jpg"), every run of spaces of any
// kind one plain space, no leading or trailing dot or space, no device name whatever the
// extension ("NUL.report" opens the device), not too long. Empty when nothing is left.
QString safeFileName(const QString& name);

// The name a download is saved under, from the name the server gave: the last part of a
// path, made safe; "download" when nothing is left.
QString safeDownloadFileName(const QString& serverName);

// Why a download's name is refused, or nothing: a name whose visible end is not its real
// extension, such as "invoice.pdf" padded with spaces or invisible characters before
// ".exe", or one whose characters a bidirectional override shows in another order.
QString deceptiveFileNameReason(const QString& serverName);
