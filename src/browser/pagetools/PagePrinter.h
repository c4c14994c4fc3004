#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QPrintPreviewDialog;
class QPrinter;
class QWebEngineView;

// Prints the page of one view, or saves it as PDF, through the engine's own rendering: the
// page's window.print(), and the merchant's Print and Save as PDF. One job at a time: what is
// asked while another runs (or waits) is ignored. A job asked while the page loads waits for
// the load to end, so that it never prints half a page.
class PagePrinter : public QObject {
    Q_OBJECT
public:
    // Shows the preview dialog and returns when the merchant closed it; QDialog::exec() unless
    // a test put another in place. The dialog's paintRequested already renders the page.
    using PreviewRunner = std::function<void(QPrintPreviewDialog& dialog)>;

    // Whether the printer answers the page's own window.print() itself, or leaves it to
    // whoever decides how the page's receipts are printed (ReceiptQueue).
    enum class ScriptPrints { Answered, LeftToOthers };

    // A child of the view; it answers the view's print requests from then on.
    explicit PagePrinter(QWebEngineView* view, ScriptPrints scriptPrints = ScriptPrints::Answered);
    // The view's printer; null if it has none.
    static PagePrinter* of(const QWebEngineView* view);

    // The system's print dialog with a preview of the page; with a reason, above the preview
    // a line that says why the page was not printed straight away.
    void print(const QString& reason = {});
    // Asks the merchant where to save (askSaveLocation), then writes the page there.
    void saveAsPdf();
    // Writes the page to this file as PDF; a failure is a diagnostic line.
    void saveAsPdf(const QString& filePath);

    // A print or PDF is asked for, waits for the page or is under way.
    bool isBusy() const { return m_job != Job::None; }

    // Replaces the dialog's exec(); an empty runner brings it back. Returns the one replaced.
    static PreviewRunner setPreviewRunner(PreviewRunner runner);

    // A file name the systems accept made of a page's title ("Receipt #1042.pdf"); "page.pdf"
    // for a title with nothing usable in it.
    static QString pdfFileName(const QString& pageTitle);

signals:
    // The job has ended, whether it printed, saved, failed or was cancelled.
    void finished();

private:
    enum class Job { None, Print, Pdf };

    void ask(Job job, const QString& pdfPath = {});
    void start();
    void runPreview();
    void writePdf();
    void renderInto(QPrinter* printer);
    static void showReason(QPrintPreviewDialog& dialog, const QString& reason);
    void finish();

    QPointer<QWebEngineView> m_view;
    Job m_job = Job::None;
    QString m_pdfPath;
    QString m_reason;
    bool m_loading = false;
    bool m_started = false;
};
