/*
 * Answers which printers and papers there are by asking Qt's printer information anew on each
 * call, keeping nothing between calls. Papers travel as text keys: papersOf() hands them out and
 * pageSize() turns one back into a size. That size then goes to printableMargins(), which asks the
 * printer for its limits on it.
 */
#include "ReceiptPapers.h"

#include <QPrinter>
#include <QPrinterInfo>

namespace receiptpapers {

namespace {

// A roll's length is the receipt's: what the paper gives is its width. The height is only
// what the printer is asked about for its margins.
QPageSize roll(const QString& key) {
    // Any key but roll58 gives 80 mm, so callers check the key first.
    const qreal width = key == roll58 ? 58 : 80;
    return QPageSize(QSizeF(width, 297), QPageSize::Millimeter,
                     key == roll58 ? QStringLiteral("Receipt 58 mm") : QStringLiteral("Receipt 80 mm"),
                     QPageSize::ExactMatch);
}

} // namespace

QStringList printerNames() {
    auto names = QPrinterInfo::availablePrinterNames();
    const auto standard = QPrinterInfo::defaultPrinterName();
    // Without a default in the list nothing is removed, and the order stays as the system gave it.
    if (names.removeOne(standard))
        names.prepend(standard);
    return names;
}

bool printerExists(const QString& printer) {
    return !printer.isEmpty() && QPrinterInfo::availablePrinterNames().contains(printer);
}

QList<PaperOption> papersOf(const QString& printer) {
    QList<PaperOption> papers{{roll58, roll(roll58).name()}, {roll80, roll(roll80).name()}};
    // An unknown or empty printer name still gets the two rolls.
    if (!printerExists(printer))
        return papers;
    for (const auto& size : QPrinterInfo::printerInfo(printer).supportedPageSizes())
        papers.append({size.key(), size.name()});
    return papers;
}

std::optional<QPageSize> pageSize(const QString& printer, const QString& paperKey) {
    // The rolls are answered before the printer is looked up, so they have a size even when it is
    // gone.
    if (paperKey == roll58 || paperKey == roll80)
        return roll(paperKey);
    if (!printerExists(printer))
        return std::nullopt;
    for (const auto& size : QPrinterInfo::printerInfo(printer).supportedPageSizes())
        if (size.key() == paperKey)
            return size;
    return std::nullopt;
}

QMarginsF printableMargins(const QString& printer, const QPageSize& paper) {
    QPrinter device(QPrinterInfo::printerInfo(printer), QPrinter::HighResolution);
    device.setFullPage(true);
    device.setPageSize(paper);
    auto layout = device.pageLayout();
    // minimumMargins() answers in the layout's current units, so these are switched to millimetres
    // first.
    layout.setUnits(QPageLayout::Millimeter);
    return layout.minimumMargins();
}

} // namespace receiptpapers
