/*
 * Puts two questions to the merchant, where to save and whether to keep a risky file. Each first
 * looks for a replacement function and opens the real dialog when that is empty.
 */
#include "SaveLocation.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace {

// Returned by reference, so that the setter exchanges the very function that the question calls.
SaveLocationAsker& replacement() {
    static SaveLocationAsker asker;
    return asker;
}

RiskAsker& riskReplacement() {
    static RiskAsker asker;
    return asker;
}

} // namespace

QString askSaveLocation(QWidget* parent, const SaveQuestion& question) {
    if (replacement())
        return replacement()(parent, question);
    return QFileDialog::getSaveFileName(parent, question.title, question.suggestedPath, question.filter);
}

SaveLocationAsker setSaveLocationAsker(SaveLocationAsker asker) {
    return std::exchange(replacement(), std::move(asker));
}

bool askToKeepRiskyFile(QWidget* parent, const RiskQuestion& question) {
    if (riskReplacement())
        return riskReplacement()(parent, question);
    // One arg() call fills both places in a single pass, so a "%1" within a file name is shown as
    // it is.
    QMessageBox box(
        QMessageBox::Warning, QStringLiteral("This file can harm your computer"),
        QStringLiteral("%1 sends \"%2\", a file that runs a program when it is opened. Keep it only if "
                       "you expected it from %1.")
            .arg(question.host, question.fileName),
        QMessageBox::NoButton, parent);
    auto* keep = box.addButton(QStringLiteral("Keep the file"), QMessageBox::AcceptRole);
    auto* discard = box.addButton(QStringLiteral("Discard"), QMessageBox::RejectRole);
    box.setDefaultButton(discard);
    // Escape or closing the box counts as Discard.
    box.setEscapeButton(discard);
    box.exec();
    // Only a click on Keep gives true.
    return box.clickedButton() == keep;
}

RiskAsker setRiskAsker(RiskAsker asker) {
    return std::exchange(riskReplacement(), std::move(asker));
}
