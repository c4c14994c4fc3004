/*
 * Gives a test a real CUPS queue that prints into PDF files, and reads those files back with
 * command-line tools. The constructor checks the tools, starts cupsd when no scheduler answers,
 * adds the queue and takes a snapshot of the output folder; what goes wrong is kept in m_failure.
 * newOutput() compares the folder with the latest snapshot, which forgetOutput() renews, while the
 * destructor compares it with the first one.
 */
#include "CupsPdfPrinter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QUuid>

#include <pwd.h>
#include <unistd.h>

namespace testsupport {

namespace {

const QString ppd = QStringLiteral("/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd");
constexpr int commandMs = 20000;

// Runs a tool to its end; its standard output, or nothing with the failure in *failure.
QString run(const QString& program, const QStringList& arguments, QString* failure = nullptr) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(commandMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        // This text holds at least a space and a colon, so callers can take a failure string that
        // stayed empty as success.
        if (failure)
            *failure = QStringLiteral("%1 %2: %3")
                           .arg(program, arguments.join(u' '),
                                QString::fromLocal8Bit(process.readAllStandardError()));
        return {};
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

bool schedulerRuns() {
    // A stopped scheduler is reported as "scheduler is not running", which does not contain this
    // phrase.
    return run(QStringLiteral("lpstat"), {QStringLiteral("-r")})
        .contains(QStringLiteral("scheduler is running"));
}

QString findTool(const QString& name) {
    auto path = QStandardPaths::findExecutable(name);
    // The system folders are often absent from an ordinary user's PATH.
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    return path;
}

// "job_12" gives 12; a name without a job number gives 0 and so sorts first.
int jobNumber(const QString& file) {
    static const QRegularExpression job(QStringLiteral("job_(\\d+)"));
    const auto match = job.match(file);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

QSet<QString> pdfsIn(const QString& folder) {
    const auto names = QDir(folder).entryList({QStringLiteral("*.pdf")}, QDir::Files);
    return {names.begin(), names.end()};
}

} // namespace

QString CupsPdfPrinter::missingTools() {
    QStringList missing;
    for (const auto* tool :
         {"cupsd", "lpadmin", "lpstat", "cupsreject", "cupsaccept", "pdfinfo", "pdftotext"})
        if (findTool(QString::fromLatin1(tool)).isEmpty())
            missing.append(QString::fromLatin1(tool));
    if (!QFileInfo::exists(ppd))
        missing.append(ppd);
    if (!QFileInfo::exists(QStringLiteral("/usr/lib/cups/backend/cups-pdf")))
        missing.append(QStringLiteral("the cups-pdf backend"));
    return missing.join(QStringLiteral(", "));
}

CupsPdfPrinter::CupsPdfPrinter() {
    if (const auto missing = missingTools(); !missing.isEmpty()) {
        m_failure = QStringLiteral("missing: %1").arg(missing);
        return;
    }
    if (!schedulerRuns()) {
        m_cupsd.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // With -f cupsd stays in the foreground, so m_cupsd remains its process and the destructor
        // can stop it.
        m_cupsd.start(findTool(QStringLiteral("cupsd")), {QStringLiteral("-f")});
        if (!m_cupsd.waitForStarted() || !QTest::qWaitFor(schedulerRuns, commandMs)) {
            m_failure = QStringLiteral("cupsd did not start");
            return;
        }
    }
    m_name = QStringLiteral("md-receipts-%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
    // After -p, the -E option enables the queue and lets it accept jobs; placed before, it would
    // ask for encryption instead.
    run(findTool(QStringLiteral("lpadmin")),
        {QStringLiteral("-p"), m_name, QStringLiteral("-E"), QStringLiteral("-v"),
         QStringLiteral("cups-pdf:/"), QStringLiteral("-P"), ppd},
        &m_failure);
    m_added = m_failure.isEmpty();
    QDir().mkpath(outputFolder());
    forgetOutput();
    // This copy stays fixed while m_before moves on, so the destructor spares the files that were
    // there at the start.
    m_there = m_before;
}

CupsPdfPrinter::~CupsPdfPrinter() {
    // The queue goes first, while a cupsd started here can still serve lpadmin.
    remove();
    // After an early failure m_there is still empty, and every PDF in the folder would pass for
    // new.
    if (m_failure.isEmpty())
        for (const auto& name : pdfsIn(outputFolder()))
            if (!m_there.contains(name))
                QFile::remove(QDir(outputFolder()).filePath(name));
    if (m_cupsd.state() != QProcess::NotRunning) {
        m_cupsd.terminate();
        if (!m_cupsd.waitForFinished(commandMs))
            m_cupsd.kill();
        m_cupsd.waitForFinished(commandMs);
    }
}

QString CupsPdfPrinter::outputFolder() const {
    // The account's own home counts even when HOME points elsewhere.
    const auto* account = getpwuid(getuid());
    const auto home = account ? QString::fromLocal8Bit(account->pw_dir) : QDir::homePath();
    return QDir(home).filePath(QStringLiteral("PDF"));
}

QStringList CupsPdfPrinter::newOutput() const {
    const auto now = pdfsIn(outputFolder());
    QStringList added;
    for (const auto& name : now)
        if (!m_before.contains(name))
            added.append(QDir(outputFolder()).filePath(name));
    // The set has no order, and as text job_10 would come before job_9.
    std::sort(added.begin(), added.end(),
              [](const QString& a, const QString& b) { return jobNumber(a) < jobNumber(b); });
    return added;
}

void CupsPdfPrinter::forgetOutput() {
    m_before = pdfsIn(outputFolder());
}

bool CupsPdfPrinter::remove() {
    if (!m_added)
        return true;
    QString failure;
    run(findTool(QStringLiteral("lpadmin")), {QStringLiteral("-x"), m_name}, &failure);
    // A failed removal keeps the flag, so that a later call, the destructor's at the latest, tries
    // again.
    m_added = !failure.isEmpty();
    return !m_added;
}

bool CupsPdfPrinter::setAcceptingJobs(bool accepting) {
    QString failure;
    run(findTool(accepting ? QStringLiteral("cupsaccept") : QStringLiteral("cupsreject")), {m_name},
        &failure);
    return failure.isEmpty();
}

int CupsPdfPrinter::pageCount(const QString& pdf) {
    static const QRegularExpression pages(QStringLiteral("^Pages:\\s+(\\d+)"),
                                          QRegularExpression::MultilineOption);
    // When pdfinfo fails, its text is empty, nothing matches and the result is -1.
    const auto match = pages.match(run(QStringLiteral("pdfinfo"), {pdf}));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// "Page size: 204 x 500 pts" gives 204 by 500; without such a line the size is invalid.
QSizeF CupsPdfPrinter::pageSizePoints(const QString& pdf) {
    static const QRegularExpression size(QStringLiteral("^Page size:\\s+([\\d.]+) x ([\\d.]+) pts"),
                                         QRegularExpression::MultilineOption);
    const auto match = size.match(run(QStringLiteral("pdfinfo"), {pdf}));
    return match.hasMatch() ? QSizeF(match.captured(1).toDouble(), match.captured(2).toDouble()) : QSizeF();
}

QString CupsPdfPrinter::text(const QString& pdf) {
    // The last "-" sends the text to standard output, where run() collects it.
    return run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
}

} // namespace testsupport
