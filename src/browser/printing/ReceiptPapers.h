#pragma once

#include "webcontrol/WebControl.h"

#include <QMarginsF>
#include <QPageSize>

#include <optional>

// The papers a receipt can be printed on and where a printer can print on them: the two
// receipt rolls, which every printer is offered, and the sizes the printer lists itself.
namespace receiptpapers {

inline const QString roll58 = QStringLiteral("receipt-58");
inline const QString roll80 = QStringLiteral("receipt-80");

// The printers the system knows, its default first.
QStringList printerNames();
bool printerExists(const QString& printer);

// "Receipt 58 mm", "Receipt 80 mm", then the printer's own sizes as it names them.
QList<PaperOption> papersOf(const QString& printer);

// The paper of a key of papersOf(); nothing when the printer does not list it (any more).
std::optional<QPageSize> pageSize(const QString& printer, const QString& paperKey);

// The margins, in millimetres, outside which the printer cannot print on this paper.
QMarginsF printableMargins(const QString& printer, const QPageSize& paper);

} // namespace receiptpapers
