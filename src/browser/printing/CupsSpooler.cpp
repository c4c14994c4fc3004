#include "PrintSpooler.h"

#include <cups/cups.h>

namespace {

QString millimetres(qreal value) {
    // CUPS reads the numbers of a custom size with a dot, whatever the locale.
    return QString::number(value, 'f', 1);
}

QString spoolerFailure() {
    const auto reason = QString::fromUtf8(cupsLastErrorString());
    return reason.isEmpty() ? QStringLiteral("The print spooler did not take the receipt.")
                            : QStringLiteral("The print spooler did not take the receipt: %1").arg(reason);
}

} // namespace

QString spoolPdf(const SpoolJob& job) {
    const auto printer = job.printer.toUtf8();
    const auto title = job.title.toUtf8();
    // The paper is the page itself: a receipt is one strip as long as its content.
    const auto pageSize = QStringLiteral("Custom.%1x%2mm")
                              .arg(millimetres(job.pageMm.width()), millimetres(job.pageMm.height()))
                              .toUtf8();
    cups_option_t* options = nullptr;
    int count = cupsAddOption("PageSize", pageSize.constData(), 0, &options);
    count = cupsAddOption("fit-to-page", "false", count, &options);
    // Where the queue turns PDF into PostScript, Ghostscript's converter makes the engine's
    // fonts Type 3 glyphs without their characters: the printed PDF or the printer's own
    // text search would find nothing. Poppler's cairo converter keeps them as fonts.
    count = cupsAddOption("pdftops-renderer", "pdftocairo", count, &options);

    const int id = cupsCreateJob(CUPS_HTTP_DEFAULT, printer.constData(), title.constData(), count, options);
    cupsFreeOptions(count, options);
    if (id == 0)
        return spoolerFailure();
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, printer.constData(), id, title.constData(), CUPS_FORMAT_PDF,
                          1) != HTTP_STATUS_CONTINUE)
        return spoolerFailure();
    if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, job.pdf.constData(), size_t(job.pdf.size())) !=
        HTTP_STATUS_CONTINUE) {
        cupsFinishDocument(CUPS_HTTP_DEFAULT, printer.constData());
        cupsCancelJob2(CUPS_HTTP_DEFAULT, printer.constData(), id, 0);
        return spoolerFailure();
    }
    if (cupsFinishDocument(CUPS_HTTP_DEFAULT, printer.constData()) != IPP_STATUS_OK)
        return spoolerFailure();
    return {};
}
