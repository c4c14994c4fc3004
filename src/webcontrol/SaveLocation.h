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
