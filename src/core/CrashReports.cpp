/*
 * Prepares a folder and a handler for this run's crash report, and finds, marks, prunes and quotes
 * the reports of earlier runs. All state between runs is in that folder: file modification times
 * say which report is newest and, against a marker file, whether it has been noticed. Ask
 * unnoticed before calling markNoticed, which silences the reports already there.
 */
#include "CrashReports.h"

#include "BuildInfo.h"
#include "Diagnostics.h"
#include "platform/CrashHandler.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace crashreports {
namespace {

// Does not match the crash-* filters, so the marker is never listed as a report or pruned as one.
const QString noticedMarker = QStringLiteral(".noticed");

QFileInfoList reportsNewestFirst(const QString& folder) {
    return QDir(folder).entryInfoList({QStringLiteral("crash-*.txt"), QStringLiteral("crash-*.dmp")},
                                      QDir::Files, QDir::Time);
}

} // namespace

QString defaultFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        .filePath(QStringLiteral("crashes"));
}

bool install(const QString& folder) {
    if (!QDir().mkpath(folder)) {
        diagnosticLine(QStringLiteral("Crash reports are off: their folder could not be made"));
        return false;
    }
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const auto started = QDateTime::currentDateTimeUtc();
    // The process id keeps apart two runs that start within the same second.
    const auto stem = QStringLiteral("crash-%1-%2")
                          .arg(started.toString(QStringLiteral("yyyyMMdd-HHmmss")))
                          .arg(QCoreApplication::applicationPid());
    const auto header = QStringLiteral("Merchant Desk %1 (%2, commit %3), started %4")
                            .arg(QLatin1String(BuildInfo::version), QLatin1String(BuildInfo::build),
                                 QLatin1String(BuildInfo::commit), started.toString(Qt::ISODate));
    // The handler holds on to these bytes for the rest of the run. The Windows one takes
    // UTF-8 whatever the code page.
#ifdef Q_OS_WIN
    const auto folderBytes = QDir::toNativeSeparators(folder).toUtf8();
#else
    const auto folderBytes = QFile::encodeName(folder);
#endif
    if (!crashhandler::install(folderBytes.constData(), stem.toUtf8().constData(),
                               header.toUtf8().constData())) {
        diagnosticLine(QStringLiteral("Crash reports are off: the handler could not be installed"));
        return false;
    }
    return true;
}

std::optional<QString> unnoticed(const QString& folder) {
    const auto reports = reportsNewestFirst(folder);
    if (reports.isEmpty())
        return std::nullopt;
    const QFileInfo marker(QDir(folder).filePath(noticedMarker));
    // Equal times count as noticed. Without a marker the newest report is returned whatever its
    // age.
    if (marker.exists() && reports.first().lastModified() <= marker.lastModified())
        return std::nullopt;
    return reports.first().filePath();
}

void markNoticed(const QString& folder) {
    // What counts is the modification time this write gives the file; unnoticed does not read the
    // content. If the file cannot be opened, the reports stay unnoticed.
    QFile marker(QDir(folder).filePath(noticedMarker));
    if (marker.open(QIODevice::WriteOnly | QIODevice::Truncate))
        marker.write(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8());
}

void keepNewest(const QString& folder, int count) {
    const auto reports = reportsNewestFirst(folder);
    // The list is newest first, so deletion starts at index count: of 7 reports with count 5,
    // those at 5 and 6 go. Text reports and minidumps are counted together, and count must not be
    // negative.
    for (qsizetype index = count; index < reports.size(); ++index)
        QFile::remove(reports[index].filePath());
}

// Only builds the text: copying a minidump under dumpCopyName is left to the caller. An unreadable
// report gives a line saying so, and the log lines still follow.
QString savedReportText(const QString& reportPath, const QStringList& logLines, const QString& dumpCopyName) {
    QString text = QStringLiteral("Merchant Desk closed unexpectedly.\n\n");
    if (reportPath.endsWith(QStringLiteral(".dmp"))) {
        text += QStringLiteral("The minidump %1 is saved beside this file as %2.\n")
                    .arg(QFileInfo(reportPath).fileName(), dumpCopyName);
    } else {
        QFile report(reportPath);
        if (report.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(report.readAll());
        else
            text +=
                QStringLiteral("The report %1 could not be read.\n").arg(QFileInfo(reportPath).fileName());
    }
    // The number is that of the lines passed in; nothing is trimmed here.
    text += QStringLiteral("\nThe log's last %1 lines before it\n").arg(logLines.size());
    for (const auto& line : logLines)
        text += line + QLatin1Char('\n');
    return text;
}

} // namespace crashreports
