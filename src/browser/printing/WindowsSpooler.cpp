/*
 * Turns a PDF held in memory into a print job by rasterising its pages and painting the images
 * onto the named printer. The printer lookup and the PDF load come first, so a missing printer or
 * an unreadable document returns before a job is begun. An empty string means success; other text
 * is the message for the failure.
 */
#include "PrintSpooler.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfDocument>
#include <QPrinter>
#include <QPrinterInfo>

// Windows' spooler takes what the printer's driver draws, not PDF: each page of the engine's
// PDF is drawn onto the printer at its resolution, on paper of the page's own size.
QString spoolPdf(const SpoolJob& job) {
    const auto info = QPrinterInfo::printerInfo(job.printer);
    if (info.isNull())
        return QStringLiteral("The printer %1 is not available.").arg(job.printer);
    // document reads through this buffer, so the buffer is declared first and destroyed last.
    QBuffer source;
    source.setData(job.pdf);
    source.open(QIODevice::ReadOnly);
    QPdfDocument document(nullptr);
    document.load(&source);
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() < 1)
        return QStringLiteral("The receipt could not be prepared for the printer.");

    QPrinter printer(info, QPrinter::HighResolution);
    printer.setDocName(job.title);
    printer.setFullPage(true);
    printer.setPageSize(QPageSize(job.pageMm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
    printer.setPageMargins(QMarginsF());
    // Declared after printer, so an early return ends the painter while its device still exists.
    QPainter painter;
    if (!painter.begin(&printer))
        return QStringLiteral("The printer %1 did not take the receipt.").arg(job.printer);
    // Device pixels of the whole sheet: at 600 dpi, paper 25.4 mm wide gives 600.
    const QRect paper = printer.pageLayout().fullRectPixels(printer.resolution());
    for (int page = 0; page < document.pageCount(); ++page) {
        // begin() has already opened the first page; a call for page 0 would add a blank sheet.
        if (page > 0 && !printer.newPage())
            return QStringLiteral("The printer %1 did not take the receipt.").arg(job.printer);
        const auto image = document.render(page, paper.size());
        painter.drawImage(paper, image);
    }
    painter.end();
    return printer.printerState() == QPrinter::Error
               ? QStringLiteral("The printer %1 did not take the receipt.").arg(job.printer)
               : QString();
}
