/*
 * Offers the report of a crash to the merchant and saves it where they choose. The notice passes
 * its arguments on to saveCrashReport(), which lets saveTextReport() write the text and then, for
 * a minidump, puts a copy beside it.
 */
#include "CrashNotice.h"

#include "AboutDialog.h"
#include "AlertDialog.h"
#include "Toast.h"
#include "core/CrashReports.h"
#include "core/Diagnostics.h"
#include "core/SupportReport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

Route* showCrashNotice(QWidget* context, const QString& reportPath, const QStringList& logLines) {
    auto* text = AlertDialog::contentText(
        QStringLiteral("A report of what happened is kept on this computer; nothing was sent. Save it to "
                       "send it to support yourself."));
    // The button's handler runs after this function has returned, so it holds its own copies of
    // the path and the lines. If the screen has gone by then, nothing is saved.
    QPointer<QWidget> from = context;
    auto* card = new AlertDialog(QStringLiteral("Merchant Desk closed unexpectedly last time."), text,
                                 {{QStringLiteral("Save report…"),
                                   [from, reportPath, logLines] {
                                       if (from)
                                           saveCrashReport(from, reportPath, logLines);
                                   },
                                   AlertButton::Style::Text},
                                  {QStringLiteral("Dismiss"), {}}});
    card->setObjectName(QStringLiteral("crashNotice"));
    return AlertDialog::open(context, card, false);
}

QString saveCrashReport(QWidget* context, const QString& reportPath, const QStringList& logLines) {
    const bool dump = reportPath.endsWith(QStringLiteral(".dmp"));
    // The dump's copy is named after the text file, which is only known once it is chosen.
    QString dumpCopy;
    const auto textFor = [&](const QString& chosen) {
        // savedReportText() is given the dump's name, so it is settled here, before the text is
        // written. Choosing crash.2.txt gives crash.2.dmp, as completeBaseName() cuts only the
        // last suffix.
        dumpCopy = dump ? QFileInfo(chosen).completeBaseName() + QStringLiteral(".dmp") : QString();
        return crashreports::savedReportText(reportPath, logLines, dumpCopy).toUtf8();
    };
    const auto path = saveTextReport(context, QStringLiteral("Save crash report"),
                                     supportreport::suggestedFileName(QStringLiteral("crash")), textFor);
    // After a cancelled or failed save there is nothing to put a dump beside.
    if (path.isEmpty() || !dump)
        return path;
    const auto copy = QFileInfo(path).dir().filePath(dumpCopy);
    // QFile::copy() does not overwrite, so a copy left by an earlier save has to go first.
    QFile::remove(copy);
    if (!QFile::copy(reportPath, copy)) {
        diagnosticLine(QStringLiteral("The crash's minidump could not be copied beside its report"));
        Toast::ToastError(QStringLiteral("The report could not be saved."), context);
        return {};
    }
    return path;
}
