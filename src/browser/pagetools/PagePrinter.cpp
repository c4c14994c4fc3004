/*
 * Prints the view's page through a preview dialog or writes it to a PDF, one job at a time. A
 * request is recorded, waits for a page load under way to end, and then starts from the event
 * loop; a request made while another runs is logged and dropped. Both kinds of job end in the same
 * clean-up, which makes the printer free again and emits the finished signal. The printer is a
 * child of its view and can vanish with it during a preview, so code after a nested event loop
 * must check before using members.
 */
#include "PagePrinter.h"

#include "browser/downloads/DownloadFileName.h"
#include "core/Diagnostics.h"
#include "theme/Theme.h"
#include "webcontrol/SaveLocation.h"

#include <QBoxLayout>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QStandardPaths>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

PagePrinter::PreviewRunner& replacement() {
    static PagePrinter::PreviewRunner runner;
    return runner;
}

constexpr int printResolution = 300;

// Takes the first of Documents and Downloads that exists as a folder, and the home folder when
// neither does.
QString documentsFolder() {
    for (const auto location : {QStandardPaths::DocumentsLocation, QStandardPaths::DownloadLocation}) {
        const auto folder = QStandardPaths::writableLocation(location);
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return folder;
    }
    return QDir::homePath();
}

} // namespace

PagePrinter::PagePrinter(QWebEngineView* view, ScriptPrints scriptPrints)
    : QObject(view)
    , m_view(view) {
    // Without this connection a page's own window.print() gets no reaction from this class.
    if (scriptPrints == ScriptPrints::Answered)
        connect(view, &QWebEngineView::printRequested, this, [this] { print(); });
    auto* page = view->page();
    connect(page, &QWebEnginePage::loadStarted, this, [this] { m_loading = true; });
    // Runs after a failed load too, so a waiting job is not left hanging. The check on m_started
    // keeps a reload during an open preview from starting the same job twice.
    connect(page, &QWebEnginePage::loadFinished, this, [this] {
        m_loading = false;
        if (isBusy() && !m_started)
            start();
    });
}

PagePrinter::PreviewRunner PagePrinter::setPreviewRunner(PreviewRunner runner) {
    return std::exchange(replacement(), std::move(runner));
}

QString PagePrinter::pdfFileName(const QString& pageTitle) {
    // The title is cut before the extension is added, so a long one cannot push .pdf off the end.
    // A title with nothing usable left becomes page.pdf.
    constexpr int longest = 120;
    // The title's own slashes are part of its words, not folders.
    auto name = safeFileName(pageTitle.left(longest));
    if (name.isEmpty())
        name = QStringLiteral("page");
    return name + QStringLiteral(".pdf");
}

// Looks at direct children only and gives null when the view has no printer.
PagePrinter* PagePrinter::of(const QWebEngineView* view) {
    return view->findChild<PagePrinter*>(QString(), Qt::FindDirectChildrenOnly);
}

void PagePrinter::print(const QString& reason) {
    // A request that is about to be ignored must not change the reason of the job already under
    // way.
    if (!isBusy())
        m_reason = reason;
    ask(Job::Print);
}

void PagePrinter::saveAsPdf() {
    if (!m_view)
        return;
    // Checked before the dialog, so nobody picks a file for a save that would then be dropped; ask
    // repeats the check once the path is known.
    if (isBusy()) {
        diagnosticLine(QStringLiteral("Ignored a request to save the page as PDF: a print is under way"));
        return;
    }
    const SaveQuestion question{
        QStringLiteral("Save as PDF"),
        QDir(documentsFolder()).filePath(pdfFileName(m_view->page()->title())),
        QStringLiteral("PDF (*.pdf)"),
    };
    auto path = askSaveLocation(m_view->window(), question);
    if (path.isEmpty())
        return;
    // A name typed as invoice becomes invoice.pdf; one that already has an extension, whichever it
    // is, stays as typed.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".pdf");
    saveAsPdf(path);
}

void PagePrinter::saveAsPdf(const QString& filePath) {
    ask(Job::Pdf, filePath);
}

void PagePrinter::ask(Job job, const QString& pdfPath) {
    if (!m_view)
        return;
    if (isBusy()) {
        diagnosticLine(QStringLiteral("Ignored a print: another is under way"));
        return;
    }
    m_job = job;
    m_pdfPath = pdfPath;
    // While the page loads the job stays in this waiting state, and the loadFinished handler
    // starts it.
    m_started = false;
    if (!m_loading)
        start();
}

void PagePrinter::start() {
    // Set now rather than in the timer, so a load that ends before the timer fires does not queue
    // a second start.
    m_started = true;
    // Never from inside the signal that asked: the preview dialog runs an event loop of its
    // own, and the page's signals must be free to come while it does.
    QTimer::singleShot(0, this, [this] {
        if (m_job == Job::Print)
            runPreview();
        else
            writePdf();
    });
}

void PagePrinter::runPreview() {
    // The dialog's event loop can delete the view and this printer with it; finish may run only if
    // the printer is still there.
    QPointer<PagePrinter> self(this);
    QPrinter printer(QPrinter::HighResolution);
    // The engine prints pages as pictures, at the printer's resolution: 1200 dpi takes many
    // seconds and hundreds of megabytes a page, 300 is sharp on paper.
    printer.setResolution(printResolution);
    // The window may close while the dialog is open, taking its children along.
    QPointer<QPrintPreviewDialog> dialog = new QPrintPreviewDialog(&printer, m_view->window());
    dialog->setWindowTitle(QStringLiteral("Print"));
    if (!m_reason.isEmpty())
        showReason(*dialog, m_reason);
    // The dialog may ask for the pages several times, for example after a change of orientation,
    // and each time the page is rendered anew.
    connect(dialog, &QPrintPreviewDialog::paintRequested, this, &PagePrinter::renderInto);
    if (replacement())
        replacement()(*dialog);
    else
        dialog->exec();
    // Does nothing if the window already took the dialog along. Otherwise the dialog must go
    // before the function returns, as it points to the local QPrinter.
    delete dialog.data();
    if (self)
        finish();
}

void PagePrinter::showReason(QPrintPreviewDialog& dialog, const QString& reason) {
    auto* line = new QLabel(reason, &dialog);
    line->setObjectName(QStringLiteral("printFailure"));
    line->setAccessibleName(reason);
    line->setWordWrap(true);
    line->setFont(theme::pixelFont(line->font(), 15, true));
    line->setStyleSheet(QStringLiteral("#printFailure { background: %1; color: %2; padding: 10px 14px; }")
                            .arg(theme::error.name(), theme::white.name()));
    // The dialog lays out its tool bar and preview in a column: the reason goes on top.
    if (auto* column = qobject_cast<QBoxLayout*>(dialog.layout()))
        column->insertWidget(0, line);
}

void PagePrinter::renderInto(QPrinter* printer) {
    if (!m_view)
        return;
    QPointer<QWebEngineView> view(m_view);
    // The view prints asynchronously; the dialog wants the pages when this returns.
    QEventLoop rendered;
    bool printed = false;
    // Connected before printing starts, so the answer cannot be missed. The loop is the receiver,
    // which ends the connection on return, before the captured locals are gone.
    connect(view, &QWebEngineView::printFinished, &rendered, [&](bool success) {
        printed = success;
        rendered.quit();
    });
    // Without this the loop would never end if the view were deleted while printing; printed then
    // stays false.
    connect(view, &QObject::destroyed, &rendered, &QEventLoop::quit);
    view->print(printer);
    rendered.exec();
    // Uses locals only, since the view may have been deleted in the loop and this object with it.
    if (!printed)
        diagnosticLine(QStringLiteral("Could not render the page for printing"));
}

void PagePrinter::writePdf() {
    auto* page = m_view->page();
    // A copy for the callback to compare and report with, independent of the member that finish
    // clears.
    const auto path = m_pdfPath;
    // The callback has to disconnect itself but exists before connect returns its handle; the
    // shared holder is filled afterwards and read when the signal comes.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(page, &QWebEnginePage::pdfPrintingFinished, this,
                          [this, path, connection](const QString& written, bool success) {
                              // The page reports every PDF it writes, including those others asked
                              // for; only the one for this path ends the job.
                              if (written != path)
                                  return;
                              // Left connected, it would answer again at the next save to the same
                              // path and finish that job twice.
                              disconnect(*connection);
                              // The merchant's own file: its name carries no link code.
                              if (!success)
                                  diagnosticLine(QStringLiteral("Could not save the page as PDF to %1")
                                                     .arg(QDir::toNativeSeparators(path)));
                              finish();
                          });
    page->printToPdf(path);
}

// Everything is reset before the signal, so a slot may ask for the next job right away. The signal
// carries no outcome: failures go to the diagnostics.
void PagePrinter::finish() {
    m_job = Job::None;
    m_pdfPath.clear();
    m_reason.clear();
    m_started = false;
    emit finished();
}
