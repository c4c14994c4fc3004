/*
 * Builds two plain texts from a Sources value: a short about text, and a report that opens with it
 * and goes on with settings, web data sizes and the end of the log. Folders come from the caller,
 * while settings are taken from AppServices at the time of the call. The report is made
 * synchronously and visits the files under both web folders, so large profiles make the call take
 * longer.
 */
#include "SupportReport.h"

#include "AppServices.h"
#include "BuildInfo.h"
#include "DiagnosticLog.h"
#include "platform/NavigationRules.h"
#include "platform/ProxySettings.h"
#include "platform/WebDataLocation.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QLocale>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTextStream>

namespace supportreport {
namespace {

// Adds up file sizes at every depth; the filter names hidden and system files because they would
// otherwise be left out. A folder that does not exist yields no files, and so 0.
qint64 folderBytes(const QString& folder) {
    qint64 total = 0;
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        total += files.fileInfo().size();
    }
    return total;
}

// Counts direct children only: two profiles with ten folders inside each still give 2.
int subfolderCount(const QString& folder) {
    return static_cast<int>(QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// The C locale keeps the text the same whatever the user's language: 1536 gives "1.50 KiB (1536
// bytes)".
QString sizeText(qint64 bytes) {
    return QStringLiteral("%1 (%2 bytes)").arg(QLocale::c().formattedDataSize(bytes)).arg(bytes);
}

QStringList addresses(const QStringList& list) {
    QStringList out;
    for (const auto& entry : list)
        out << addressForDiagnostics(entry);
    return out;
}

} // namespace

Sources Sources::standard(QString engineVersion) {
    Sources sources;
    sources.engineVersion = std::move(engineVersion);
    sources.dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // The default folder rather than diagnosticlog::folder(), which is empty when no log runs;
    // earlier log files can then still be reported.
    sources.logFolder = diagnosticlog::defaultFolder();
    sources.webStorageRoot = webdata::defaultStorageRoot();
    sources.webCacheRoot = webdata::defaultCacheRoot();
    return sources;
}

QString aboutText(const Sources& sources) {
    QString text;
    QTextStream out(&text);
    out << "Merchant Desk " << BuildInfo::version << "\n";
    out << "Build: " << BuildInfo::build << "\n";
    out << "Commit: " << BuildInfo::commit << "\n";
    // The first is the Qt library loaded at run time, the second the headers compiled against; the
    // two can differ.
    out << "Qt: " << qVersion() << " (built with " << QT_VERSION_STR << ")\n";
    out << "Browser engine: " << sources.engineVersion << "\n";
    out << "Operating system: " << QSysInfo::prettyProductName() << ", " << QSysInfo::kernelType() << " "
        << QSysInfo::kernelVersion() << ", " << QSysInfo::currentCpuArchitecture() << "\n";
    out << "Data: " << QDir::toNativeSeparators(sources.dataFolder) << "\n";
    out << "Logs: " << QDir::toNativeSeparators(sources.logFolder);
    return text;
}

QString reportText(const Sources& sources) {
    const auto& settings = AppServices::instance().settings;
    QString text;
    QTextStream out(&text);
    out << "Merchant Desk support report, " << QDateTime::currentDateTimeUtc().toString(Qt::ISODate)
        << "\n\n";
    out << aboutText(sources) << "\n\n";

    // Build settings are addresses and contacts; an address loses anything past its path.
    out << "Settings\n";
    out << "  Backend: " << addressForDiagnostics(settings.apiBaseUrl) << "\n";
    out << "  Dashboard: " << addressForDiagnostics(settings.dashboardBaseUrl) << "\n";
    out << "  Address echo: " << addressForDiagnostics(settings.publicIpServiceUrl) << "\n";
    QStringList probes;
    for (const auto& target : settings.reachabilityProbeAddresses)
        probes << QStringLiteral("%1 port %2").arg(target.host).arg(target.port);
    out << "  Reachability targets: " << probes.join(QStringLiteral(", ")) << "\n";
    out << "  Other allowed origins: "
        << addresses(settings.dashboardAllowedOrigins).join(QStringLiteral(", ")) << "\n";
    out << "  Engine flags from the environment: " << (settings.engineFlagsFromEnvironment ? "yes" : "no")
        << "\n";
    out << "  Proxy for the backend: "
        << proxysettings::describe(proxysettings::proxyFor(QUrl(settings.apiBaseUrl))) << "\n\n";

    // Each web profile is a folder named after a hash of its link code: counted, never named.
    out << "Web data\n";
    out << "  Profiles on this computer: " << subfolderCount(sources.webStorageRoot) << "\n";
    out << "  Site data: " << sizeText(folderBytes(sources.webStorageRoot)) << "\n";
    out << "  Cache: " << sizeText(folderBytes(sources.webCacheRoot)) << "\n\n";

    const auto lines = diagnosticlog::lastLines(sources.logFolder, sources.logLines);
    // The heading gives the number of lines found, which is below logLines when the log is
    // shorter.
    out << "The log's last " << lines.size() << " lines\n";
    for (const auto& line : lines)
        out << line << "\n";
    return text;
}

QString suggestedFileName(const QString& kind) {
    // Both values go in with one arg call, so a "%2" inside kind would stay as text. The time is
    // UTC to the second, so two names of one kind made within the same second are equal.
    return QStringLiteral("merchant-desk-%1-%2.txt")
        .arg(kind, QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss")));
}

} // namespace supportreport
