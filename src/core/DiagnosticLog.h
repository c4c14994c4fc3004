#pragma once

#include <QString>
#include <QStringList>

// The diagnostic lines kept on disk, for support to read: a program built for the Windows
// subsystem has no standard output. Each line goes, timestamped (UTC), into
// <folder>/merchant-desk.log; when that file would pass maxFileBytes it becomes
// merchant-desk.1.log (the older ones move up one) and a new one starts, so the folder holds
// at most keptFiles files. The files are the user's alone. The lines are the diagnostic lines
// themselves, so the rules that keep credentials and queries out of those hold here too.
namespace diagnosticlog {

struct Limits {
    qint64 maxFileBytes = 1024 * 1024;
    int keptFiles = 4;
};

// "logs" under the per-user local application-data folder.
QString defaultFolder();
inline constexpr char currentFileName[] = "merchant-desk.log";

// Starts copying the diagnostic lines into folder (made when missing). False, with a line on
// standard output, when the file cannot be opened; the lines then go to standard output only.
bool start(const QString& folder, Limits limits = {});
// Stops copying; the file is closed.
void stop();
// The folder of the running log; empty when none runs.
QString folder();

// Adds one line; does nothing when no log runs. Diagnostics calls this for every line.
void append(const QString& line);

// The last count lines of the log in folder, oldest first, across the rotated files.
QStringList lastLines(const QString& folder, int count);

} // namespace diagnosticlog
