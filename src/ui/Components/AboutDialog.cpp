/*
 * Shows the program's facts in a dialog and writes reports to files the merchant picks. The menu
 * entry opens the dialog, whose save button leads through saveSupportReport() to saveTextReport().
 * That last step asks for the place, writes the text its callback makes and reports a failure; the
 * crash notice goes through it too.
 */
#include "AboutDialog.h"

#include "AlertDialog.h"
#include "Toast.h"
#include "core/Diagnostics.h"
#include "core/SupportReport.h"
#include "ui/platform/BrowserEngine.h"
#include "webcontrol/SaveLocation.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

supportreport::Sources sources() {
    return supportreport::Sources::standard(BrowserEngine::engineVersion());
}

} // namespace

Route* showAboutDialog(QWidget* context) {
    auto* text = AlertDialog::contentText(supportreport::aboutText(sources()));
    text->setObjectName(QStringLiteral("aboutFacts"));
    // The screen can go while the dialog is open, so the button tests this pointer before using
    // it.
    QPointer<QWidget> from = context;
    auto* card = new AlertDialog(QStringLiteral("About Merchant Desk"), text,
                                 {{QStringLiteral("Save support report…"),
                                   [from] {
                                       if (from)
                                           saveSupportReport(from);
                                   },
                                   AlertButton::Style::Text},
                                  {QStringLiteral("Dismiss"), {}}});
    return AlertDialog::open(context, card, true);
}

QAction* addAboutEntry(QMenu* menu, QWidget* context) {
    auto* action = menu->addAction(QStringLiteral("About Merchant Desk"));
    // With context as the receiver the connection ends when it is destroyed, so the captured
    // pointer is not used after that.
    QObject::connect(action, &QAction::triggered, context, [context] { showAboutDialog(context); });
    return action;
}

QString saveSupportReport(QWidget* context) {
    return saveTextReport(context, QStringLiteral("Save support report"), supportreport::suggestedFileName(),
                          [](const QString&) { return supportreport::reportText(sources()).toUtf8(); });
}

QString saveTextReport(QWidget* context, const QString& title, const QString& fileName,
                       const std::function<QByteArray(const QString& path)>& textFor) {
    const auto documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const auto path = askSaveLocation(
        context, {title, QDir(documents).filePath(fileName), QStringLiteral("Text files (*.txt)")});
    if (path.isEmpty())
        return {};
    // Made only once a path is chosen: a cancelled question does not run the callback.
    const auto text = textFor(path);
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failure
    // leaves an earlier file as it was. A short write is a failure too: 300 bytes written of 500
    // stops before commit().
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        diagnosticLine(QStringLiteral("A report could not be saved: %1").arg(file.errorString()));
        Toast::ToastError(QStringLiteral("The report could not be saved."), context);
        return {};
    }
    diagnosticLine(QStringLiteral("Saved a report for support"));
    return path;
}
