#include "PrintSpooler.h"

#include <QString>

#include <cups/cups.h>
#include <dlfcn.h>

namespace {

// libcups and what it links (TLS, Kerberos, GLib's I/O) take some megabytes of every
// merchant's memory, and only a receipt printed straight away needs them: loaded then.
// The pointers keep the header's own types.
struct Cups {
    decltype(&cupsLastErrorString) lastErrorString = nullptr;
    decltype(&cupsAddOption) addOption = nullptr;
    decltype(&cupsFreeOptions) freeOptions = nullptr;
    decltype(&cupsCreateJob) createJob = nullptr;
    decltype(&cupsStartDocument) startDocument = nullptr;
    decltype(&cupsWriteRequestData) writeRequestData = nullptr;
    decltype(&cupsFinishDocument) finishDocument = nullptr;
    decltype(&cupsCancelJob2) cancelJob = nullptr;
    // Why it could not be loaded; empty once it is.
    QString failure;
};

template <typename Function> bool resolve(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

Cups loadCups() {
    Cups cups;
    // Never unloaded: its own threads and atexit handlers may outlive a job.
    void* library = ::dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
    const bool resolved = library && resolve(library, "cupsLastErrorString", cups.lastErrorString) &&
                          resolve(library, "cupsAddOption", cups.addOption) &&
                          resolve(library, "cupsFreeOptions", cups.freeOptions) &&
                          resolve(library, "cupsCreateJob", cups.createJob) &&
                          resolve(library, "cupsStartDocument", cups.startDocument) &&
                          resolve(library, "cupsWriteRequestData", cups.writeRequestData) &&
                          resolve(library, "cupsFinishDocument", cups.finishDocument) &&
                          resolve(library, "cupsCancelJob2", cups.cancelJob);
    if (!resolved)
        cups.failure = QStringLiteral("The print spooler's library could not be loaded: %1")
                           .arg(QString::fromLocal8Bit(::dlerror()));
    return cups;
}

// Loaded once, by whichever job's thread comes first.
const Cups& cupsLibrary() {
    static const Cups cups = loadCups();
    return cups;
}

QString millimetres(qreal value) {
    // CUPS reads the numbers of a custom size with a dot, whatever the locale.
    return QString::number(value, 'f', 1);
}

QString spoolerFailure(const Cups& cups) {
    const auto reason = QString::fromUtf8(cups.lastErrorString());
    return reason.isEmpty() ? QStringLiteral("The print spooler did not take the receipt.")
                            : QStringLiteral("The print spooler did not take the receipt: %1").arg(reason);
}

} // namespace

QString spoolPdf(const SpoolJob& job) {
    const auto& cups = cupsLibrary();
    if (!cups.failure.isEmpty())
        return cups.failure;
    const auto printer = job.printer.toUtf8();
    const auto title = job.title.toUtf8();
    // The paper is the page itself: a receipt is one strip as long as its content.
    const auto pageSize = QStringLiteral("Custom.%1x%2mm")
                              .arg(millimetres(job.pageMm.width()), millimetres(job.pageMm.height()))
                              .toUtf8();
    cups_option_t* options = nullptr;
    int count = cups.addOption("PageSize", pageSize.constData(), 0, &options);
    count = cups.addOption("fit-to-page", "false", count, &options);
    // Where the queue turns PDF into PostScript, Ghostscript's converter makes the engine's
    // fonts Type 3 glyphs without their characters: the printed PDF or the printer's own
    // text search would find nothing. Poppler's cairo converter keeps them as fonts.
    count = cups.addOption("pdftops-renderer", "pdftocairo", count, &options);

    const int id = cups.createJob(CUPS_HTTP_DEFAULT, printer.constData(), title.constData(), count, options);
    cups.freeOptions(count, options);
    if (id == 0)
        return spoolerFailure(cups);
    if (cups.startDocument(CUPS_HTTP_DEFAULT, printer.constData(), id, title.constData(), CUPS_FORMAT_PDF,
                           1) != HTTP_STATUS_CONTINUE)
        return spoolerFailure(cups);
    if (cups.writeRequestData(CUPS_HTTP_DEFAULT, job.pdf.constData(), size_t(job.pdf.size())) !=
        HTTP_STATUS_CONTINUE) {
        cups.finishDocument(CUPS_HTTP_DEFAULT, printer.constData());
        cups.cancelJob(CUPS_HTTP_DEFAULT, printer.constData(), id, 0);
        return spoolerFailure(cups);
    }
    if (cups.finishDocument(CUPS_HTTP_DEFAULT, printer.constData()) != IPP_STATUS_OK)
        return spoolerFailure(cups);
    return {};
}
