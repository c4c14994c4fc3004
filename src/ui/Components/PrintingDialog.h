#pragma once

#include "webcontrol/WebControl.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class Route;

// The form of the "Printing" dialog: the printer (from the system's list), its paper (the
// receipt rolls, then the printer's own sizes) and "Print receipts without asking".
class PrintingForm : public QWidget {
    Q_OBJECT
public:
    using PaperLister = std::function<QList<PaperOption>(const QString& printer)>;

    PrintingForm(const QStringList& printers, PaperLister papersOf, const PrintingChoice& choice,
                 QWidget* parent = nullptr);

    // What the form shows now.
    PrintingChoice choice() const;

    QComboBox* printerBox() const { return m_printer; }
    QComboBox* paperBox() const { return m_paper; }
    QCheckBox* withoutAskingBox() const { return m_withoutAsking; }

private:
    void listPapers(const QString& keep);

    PaperLister m_papersOf;
    QComboBox* m_printer;
    QComboBox* m_paper;
    QCheckBox* m_withoutAsking;
};

// Opens the "Printing" dialog over context's screen for the control's web profile; "Save"
// keeps the choice, "Cancel" and a tap outside leave it as it was. Returns its route, or
// nothing when context is on no stack.
Route* showPrintingDialog(QWidget* context, WebControl& control);
// The same dialog around a form of the caller's; "Save" hands its choice to keep.
Route* showPrintingDialog(QWidget* context, PrintingForm* form,
                          std::function<void(const PrintingChoice&)> keep);
