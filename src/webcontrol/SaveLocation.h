#pragma once

#include <QString>

#include <functional>

class QWidget;

// Where the merchant wants a file saved (a download, a page as PDF, a support report): the system's save
// dialog, behind a seam that tests answer.
struct SaveQuestion {
    QString title;
    // The file the dialog proposes: a folder and a file name.
    QString suggestedPath;
    // The dialog's filter, such as "PDF (*.pdf)"; empty for any file.
    QString filter;
};

// The chosen path, or an empty text when the merchant cancelled.
QString askSaveLocation(QWidget* parent, const SaveQuestion& question);

using SaveLocationAsker = std::function<QString(QWidget* parent, const SaveQuestion& question)>;
// Replaces the dialog; an empty asker brings the system's back. Returns the one replaced.
SaveLocationAsker setSaveLocationAsker(SaveLocationAsker asker);

// A file of a type that runs code when opened: the merchant keeps it only after this warning.
struct RiskQuestion {
    QString fileName;
    // The site that sent it.
    QString host;
};

// True when the merchant chose to keep the file anyway; the warning's default is not to.
bool askToKeepRiskyFile(QWidget* parent, const RiskQuestion& question);

using RiskAsker = std::function<bool(QWidget* parent, const RiskQuestion& question)>;
// Replaces the warning; an empty asker brings the real one back. Returns the one replaced.
RiskAsker setRiskAsker(RiskAsker asker);
