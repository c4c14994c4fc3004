#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The crash reports a run leaves in "crashes" under the per-user local application-data
// folder (platform/CrashHandler.h writes them), and what the next start makes of them: the
// notice of the newest one that no notice has shown yet. They stay on the computer.
namespace crashreports {

inline constexpr int keptReports = 5;

QString defaultFolder();

// Makes folder and installs this run's crash handler; its report will be
// crash-<start time>-<process>.txt (a minidump, .dmp, on Windows). False, with a diagnostic
// line, when it cannot.
bool install(const QString& folder);

// The newest report made since the last notice (markNoticed), if there is one.
std::optional<QString> unnoticed(const QString& folder);
// From now on the reports in folder have had their notice.
void markNoticed(const QString& folder);
// Deletes all but the newest count reports.
void keepNewest(const QString& folder, int count = keptReports);

// The text "Save report…" writes: the report (a text report's lines; for a minidump, the name
// it is saved under beside this text) and the log's last lines before the crash.
QString savedReportText(const QString& reportPath, const QStringList& logLines,
                        const QString& dumpCopyName = {});

} // namespace crashreports
