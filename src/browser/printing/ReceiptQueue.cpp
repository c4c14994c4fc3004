#include "ReceiptQueue.h"

#include "browser/DashboardPage.h"
#include "browser/WebProfiles.h"
#include "browser/pagetools/PagePrinter.h"
#include "browser/printing/PrintSpooler.h"
#include "browser/printing/ReceiptPapers.h"
#include "core/Diagnostics.h"

#include <QRegularExpression>
#include <QThread>
#include <QWebEnginePage>
#include <QWebEngineScript>

namespace {

const auto printerPreference = QStringLiteral("receiptPrinter");
const auto paperPreference = QStringLiteral("receiptPaper");
const auto withoutAskingPreference = QStringLiteral("printReceiptsWithoutAsking");

constexpr qreal millimetresPerCssPixel = 25.4 / 96;
// Measured on screen, a page may come out a little longer in print (its print styles, the
// fonts' hinting): a strip too short would spill a sliver onto a second page.
constexpr qreal slackMm = 4;
constexpr int attempts = 3;

// The height, in CSS pixels, of the page's content laid out at this width, with the page's
// own print rules applied for the moment (a receipt hides its buttons and bars on paper). The
// document is at least as tall as the window, so a short receipt is measured by its content.
QString measuringScript(qreal widthCssPx) {
    return QStringLiteral(R"js((() => {
  const forPrint = [];
  const take = rules => { for (const rule of rules) forPrint.push(rule.cssText); };
  for (const sheet of document.styleSheets) {
    let rules;
    try { rules = sheet.cssRules; } catch (e) { continue; }
    if (sheet.media && sheet.media.mediaText.includes('print')) { take(rules); continue; }
    for (const rule of rules)
      if (rule.media && rule.media.mediaText.includes('print')) take(rule.cssRules);
  }
  const printing = document.createElement('style');
  printing.textContent = forPrint.join('\n');
  (document.head || document.documentElement).appendChild(printing);
  const root = document.documentElement, body = document.body;
  const kept = root.style.width;
  root.style.width = '%1px';
  let height = root.scrollHeight;
  if (body && height <= window.innerHeight) {
    height = 0;
    for (const element of body.querySelectorAll('*')) {
      const style = getComputedStyle(element);
      if (style.position === 'fixed' || style.display === 'none') continue;
      const bottom = element.getBoundingClientRect().bottom + window.scrollY + parseFloat(style.marginBottom || '0');
      if (bottom > height) height = bottom;
    }
    height += parseFloat(getComputedStyle(body).marginBottom || '0') + parseFloat(getComputedStyle(body).paddingBottom || '0');
  }
  root.style.width = kept;
  printing.remove();
  return Math.ceil(height);
})())js")
        .arg(widthCssPx, 0, 'f', 2);
}

int pageCount(const QByteArray& pdf) {
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?![a-zA-Z])"));
    return int(QString::fromLatin1(pdf).count(page));
}

} // namespace

struct ReceiptQueue::Job {
    QPointer<QWebEnginePage> page;
    QPointer<DashboardView> view;
    QString printer;
    QString title;
    qreal widthMm = 80;
    QMarginsF marginsMm;
};

ReceiptQueue::ReceiptQueue(WebProfiles& profiles, QObject* parent)
    : QObject(parent)
    , m_profiles(profiles) {
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(jobLimitMs);
    connect(&m_deadline, &QTimer::timeout, this,
            [this] { finish(QStringLiteral("The receipt took too long to be made ready for printing.")); });
}

ReceiptQueue::~ReceiptQueue() {
    clear();
}

void ReceiptQueue::keepFor(const QString& storageKey) {
    m_storageKey = storageKey;
}

PrintingChoice ReceiptQueue::choice() const {
    PrintingChoice choice;
    choice.printer = m_profiles.preference(m_storageKey, printerPreference).toString();
    choice.paper = m_profiles.preference(m_storageKey, paperPreference, receiptpapers::roll80).toString();
    choice.printWithoutAsking = m_profiles.preference(m_storageKey, withoutAskingPreference, false).toBool();
    return choice;
}

void ReceiptQueue::setChoice(const PrintingChoice& choice) {
    m_profiles.setPreference(m_storageKey, printerPreference, choice.printer);
    m_profiles.setPreference(m_storageKey, paperPreference, choice.paper);
    m_profiles.setPreference(m_storageKey, withoutAskingPreference, choice.printWithoutAsking);
}

QPageLayout ReceiptQueue::stripLayout(qreal paperWidthMm, qreal contentHeightMm, const QMarginsF& marginsMm) {
    // Never shorter than wide: a page wider than long comes out turned on its side (measured
    // with cups-pdf: an 80 mm receipt 40 mm long printed 56 mm wide).
    const qreal height = std::max(contentHeightMm + marginsMm.top() + marginsMm.bottom(), paperWidthMm);
    const QPageSize size(QSizeF(paperWidthMm, std::ceil(height * 10) / 10), QPageSize::Millimeter,
                         QStringLiteral("Receipt"), QPageSize::ExactMatch);
    return QPageLayout(size, QPageLayout::Portrait, marginsMm, QPageLayout::Millimeter);
}

void ReceiptQueue::printFromPopup(DashboardView* view) {
    auto* printer = PagePrinter::of(view);
    const auto chosen = choice();
    if (!chosen.printWithoutAsking) {
        if (printer)
            printer->print();
        return;
    }
    if (!receiptpapers::printerExists(chosen.printer)) {
        fallBack(view, chosen.printer.isEmpty()
                           ? QStringLiteral("No printer is chosen for receipts.")
                           : QStringLiteral("The printer %1 is not available.").arg(chosen.printer));
        return;
    }
    const auto paper = receiptpapers::pageSize(chosen.printer, chosen.paper);
    if (!paper) {
        fallBack(view, QStringLiteral("The printer %1 does not take the chosen paper.").arg(chosen.printer));
        return;
    }
    auto job = std::make_shared<Job>();
    job->page = view->page();
    job->view = view;
    job->printer = chosen.printer;
    job->title = view->page()->title();
    job->widthMm = paper->size(QPageSize::Millimeter).width();
    job->marginsMm = receiptpapers::printableMargins(chosen.printer, *paper);
    // The page is the queue's until its receipt is made: a pop-up that closes right after
    // asking would take it along.
    job->page->setParent(this);
    m_jobs.append(job);
    if (!m_running)
        runNext();
}

void ReceiptQueue::runNext() {
    m_running = !m_jobs.isEmpty();
    if (!m_running) {
        m_deadline.stop();
        return;
    }
    m_deadline.start();
    auto& job = *m_jobs.first();
    if (!job.page) {
        finish(QStringLiteral("The receipt's page closed before it was printed."));
        return;
    }
    measure(job);
}

void ReceiptQueue::measure(Job& job) {
    const qreal printableWidthMm = job.widthMm - job.marginsMm.left() - job.marginsMm.right();
    QPointer<ReceiptQueue> self(this);
    const auto current = m_jobs.first();
    job.page->runJavaScript(measuringScript(printableWidthMm / millimetresPerCssPixel),
                            QWebEngineScript::ApplicationWorld, [self, current](const QVariant& result) {
                                if (!self || self->m_jobs.isEmpty() || self->m_jobs.first() != current)
                                    return;
                                bool isNumber = false;
                                const qreal heightPx = result.toDouble(&isNumber);
                                if (!isNumber || heightPx <= 0) {
                                    self->finish(
                                        QStringLiteral("The receipt's length could not be measured."));
                                    return;
                                }
                                self->makePdf(*current, heightPx * millimetresPerCssPixel + slackMm, 1);
                            });
}

void ReceiptQueue::makePdf(Job& job, qreal contentHeightMm, int attempt) {
    if (!job.page) {
        finish(QStringLiteral("The receipt's page closed before it was printed."));
        return;
    }
    const auto layout = stripLayout(job.widthMm, contentHeightMm, job.marginsMm);
    QPointer<ReceiptQueue> self(this);
    const auto current = m_jobs.first();
    job.page->printToPdf(
        [self, current, layout, contentHeightMm, attempt](const QByteArray& pdf) {
            if (!self || self->m_jobs.isEmpty() || self->m_jobs.first() != current)
                return;
            if (pdf.isEmpty()) {
                self->finish(QStringLiteral("The receipt could not be made ready for printing."));
                return;
            }
            // The page laid out longer in print than on screen: once more, as long as the
            // pages it took.
            if (const int pages = pageCount(pdf); pages > 1 && attempt < attempts) {
                self->makePdf(*current, contentHeightMm * pages, attempt + 1);
                return;
            }
            self->release(*current);
            self->spool(*current, pdf, layout.fullRect(QPageLayout::Millimeter).size());
        },
        layout);
}

void ReceiptQueue::release(Job& job) {
    if (!job.page)
        return;
    auto* page = job.page.data();
    job.page.clear();
    if (job.view && job.view->page() == page)
        page->setParent(job.view);
    else
        page->deleteLater();
}

void ReceiptQueue::spool(Job& job, QByteArray pdf, QSizeF pageMm) {
    SpoolJob spoolJob{job.printer, job.title.isEmpty() ? QStringLiteral("Receipt") : job.title,
                      std::move(pdf), pageMm};
    auto failure = std::make_shared<QString>();
    // The spooler may take its time answering; the window does not wait for it. The thread
    // is nobody's child, so that it ends in peace if the queue goes first.
    auto* thread = QThread::create([spoolJob, failure] { *failure = spoolPdf(spoolJob); });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    const auto current = m_jobs.first();
    connect(thread, &QThread::finished, this, [this, current, failure, printer = job.printer] {
        if (m_jobs.isEmpty() || m_jobs.first() != current)
            return;
        if (failure->isEmpty())
            emit printed(printer);
        finish(*failure);
    });
    thread->start();
}

void ReceiptQueue::finish(const QString& failure) {
    if (m_jobs.isEmpty())
        return;
    const auto job = m_jobs.takeFirst();
    release(*job);
    if (!failure.isEmpty()) {
        diagnosticLine(QStringLiteral("A receipt was not printed: %1").arg(failure));
        fallBack(job->view, failure);
    }
    runNext();
}

void ReceiptQueue::fallBack(DashboardView* view, const QString& reason) {
    // The pop-up still open shows its preview, saying why; a closed one leaves the reason.
    if (auto* printer = view ? PagePrinter::of(view) : nullptr)
        printer->print(reason);
    else
        emit failed(reason);
}

void ReceiptQueue::clear() {
    const auto jobs = std::exchange(m_jobs, {});
    for (const auto& job : jobs) {
        if (!job->page)
            continue;
        if (job->view && job->view->page() == job->page)
            job->page->setParent(job->view);
        else
            delete job->page.data();
    }
    m_running = false;
    m_deadline.stop();
}
