/*
 * Lets the user pick a printer, a paper and whether to print without asking, and hands the choice
 * on when Save is pressed. The boxes show readable text but carry the real printer name or paper
 * key as item data, which is what choice reads. Changing the printer refills the papers through
 * the lister given by the caller. The WebControl overload supplies names, papers and the current
 * choice, then opens the dialog through the form overload.
 */
#include "PrintingDialog.h"

#include "AlertDialog.h"
#include "theme/Theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// The widgets are created without a parent; adding them to the form's layout hands them to the
// form.
QComboBox* labelledBox(QVBoxLayout* column, const QString& label, const QString& objectName) {
    auto* caption = new QLabel(label);
    caption->setFont(theme::pixelFont(14, true));
    auto* box = new QComboBox;
    box->setObjectName(objectName);
    box->setAccessibleName(label);
    box->setFont(theme::pixelFont(15));
    box->setMinimumWidth(320);
    caption->setBuddy(box);
    column->addWidget(caption);
    column->addWidget(box);
    column->addSpacing(6);
    return box;
}

} // namespace

PrintingForm::PrintingForm(const QStringList& printers, PaperLister papersOf, const PrintingChoice& choice,
                           QWidget* parent)
    : QWidget(parent)
    , m_papersOf(std::move(papersOf)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_printer = labelledBox(column, QStringLiteral("Printer"), QStringLiteral("printer"));
    m_paper = labelledBox(column, QStringLiteral("Paper"), QStringLiteral("paper"));
    m_withoutAsking = new QCheckBox(QStringLiteral("Print receipts without asking"));
    m_withoutAsking->setObjectName(QStringLiteral("printWithoutAsking"));
    m_withoutAsking->setAccessibleName(m_withoutAsking->text());
    m_withoutAsking->setFont(theme::pixelFont(15));
    m_withoutAsking->setChecked(choice.printWithoutAsking);
    column->addWidget(m_withoutAsking);

    for (const auto& printer : printers)
        m_printer->addItem(printer, printer);
    // A printer chosen before and gone since stays in the list, so that the merchant sees it.
    if (!choice.printer.isEmpty() && !printers.contains(choice.printer))
        m_printer->addItem(QStringLiteral("%1 (not available)").arg(choice.printer), choice.printer);
    // Reached when no printer is listed and none was saved. The empty item data makes choice
    // return an empty printer name.
    if (m_printer->count() == 0) {
        m_printer->addItem(QStringLiteral("No printer found"), QString());
        m_printer->setEnabled(false);
        m_withoutAsking->setEnabled(false);
    }
    // findData gives -1 when nothing matches, as for an empty saved name among real printers, and
    // qMax turns that into the first entry.
    m_printer->setCurrentIndex(qMax(0, m_printer->findData(choice.printer)));
    listPapers(choice.paper);
    // Connected after the initial selection, so that filling the printer box cannot list papers
    // early and lose choice.paper. On a later change the current paper's key is read before the
    // list is cleared, so it stays selected if the new printer offers it too.
    connect(m_printer, &QComboBox::currentIndexChanged, this,
            [this] { listPapers(m_paper->currentData().toString()); });
}

void PrintingForm::listPapers(const QString& keep) {
    m_paper->clear();
    for (const auto& paper : m_papersOf(m_printer->currentData().toString()))
        m_paper->addItem(paper.name, paper.key);
    m_paper->setCurrentIndex(qMax(0, m_paper->findData(keep)));
}

PrintingChoice PrintingForm::choice() const {
    // A disabled check box counts as unchecked, even if it still shows a saved tick.
    return {m_printer->currentData().toString(), m_paper->currentData().toString(),
            m_withoutAsking->isEnabled() && m_withoutAsking->isChecked()};
}

Route* showPrintingDialog(QWidget* context, WebControl& control) {
    // If the control is destroyed while the dialog is open, the paper list comes back empty and
    // Save stores nothing.
    QPointer<WebControl> target(&control);
    auto* form = new PrintingForm(
        control.printerNames(),
        [target](const QString& printer) {
            return target ? target->papersOf(printer) : QList<PaperOption>();
        },
        control.printingChoice());
    return showPrintingDialog(context, form, [target](const PrintingChoice& choice) {
        if (target)
            target->setPrintingChoice(choice);
    });
}

Route* showPrintingDialog(QWidget* context, PrintingForm* form,
                          std::function<void(const PrintingChoice&)> keep) {
    form->setObjectName(QStringLiteral("printingForm"));
    // Save may run after the form is gone; the guarded pointer then skips keep.
    QPointer<PrintingForm> shown(form);
    auto* card = new AlertDialog(QStringLiteral("Printing"), form,
                                 {{QStringLiteral("Cancel"), {}, AlertButton::Style::Text},
                                  {QStringLiteral("Save"), [shown, keep = std::move(keep)] {
                                       if (shown)
                                           keep(shown->choice());
                                   }}});
    return AlertDialog::open(context, card, true);
}
