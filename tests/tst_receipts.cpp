/*
 * Opens receipts in pop-up windows of a small served dashboard, prints them through a CUPS PDF
 * printer and checks paper size, text, order and what the user is told when printing fails. A
 * click in the dashboard opens the receipt and a click in the receipt calls window.print(); the
 * result is then read from the receipt queue's signals, the PDFs, the notice over the dashboard
 * and a list of recorded previews. One control, one profile store and one printer are shared by
 * the tests, so state is cleared before each test and open work is drained after it. The tests
 * that print must run before the one that removes the printer; those after it check the stored
 * choice and the form, and need no printer.
 */
#include "BrowserTestMain.h"
#include "ButtonFinder.h"
#include "ControlParts.h"
#include "CupsPdfPrinter.h"
#include "LoopbackSite.h"
#include "PageScript.h"
#include "TestSupport.h"
#include "browser/PopupWindows.h"
#include "browser/WebEngineControl.h"
#include "browser/WebProfiles.h"
#include "browser/pagetools/PagePrinter.h"
#include "browser/printing/PrintNotice.h"
#include "browser/printing/ReceiptPapers.h"
#include "browser/printing/ReceiptQueue.h"
#include "core/AppServices.h"
#include "ui/Components/PrintingDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPrintPreviewDialog>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace testsupport;

namespace {

// Upper bound in milliseconds for steps that wait on the print system. The waits end as soon as
// their condition holds, so a long bound slows down failing runs, not passing ones.
constexpr int printMs = 60000;
// PDF page sizes are in points, 72 to the inch of 25.4 mm: 80 mm is about 226.8 points and 58 mm
// about 164.4.
constexpr qreal pointsPerMm = 72 / 25.4;

// Receipts of a coffee shop: "/receipt/K/N" has N item lines and a total, its number K on top
// and at the bottom; "/receipt/K/N/closing" prints and closes its window at once;
// "/receipt/K/N/banner" has a banner a metre tall on screen that its print rules hide.
QString receipt(const QStringList& parts) {
    // QStringList::value() gives an empty string for a part that is not there, so "1/3" is receipt
    // 1 with three items and neither variant, and a missing count becomes 0 lines.
    const auto number = parts.value(0);
    const int lines = parts.value(1).toInt();
    const bool closing = parts.value(2) == QStringLiteral("closing");
    const bool banner = parts.value(2) == QStringLiteral("banner");
    QString items;
    for (int line = 1; line <= lines; ++line)
        items += QStringLiteral("<p>Item %1 ... 1.00</p>").arg(line);
    // The banner makes the page on screen far longer than what prints, so a strip measured from
    // the screen layout would fail the height check of the short receipt.
    if (banner)
        items.prepend(QStringLiteral("<style>@media print { .banner { display: none } }</style>"
                                     "<div class='banner' style='height:3800px'>Visit our shop</div>"));
    // The two-argument arg() fills %1 and %2 in one pass; the single ones then take the lowest
    // marker left, the line count for %3 and the closing script for %4. Their order therefore
    // matters. Three lines give "TOTAL 3.00", which the print test looks for in the PDF.
    return QStringLiteral("<title>Receipt %1</title><body style='font:14px sans-serif;margin:8px'>"
                          "<p>RECEIPT %1 START</p>%2<p>TOTAL %3.00</p><p>RECEIPT %1 END</p>"
                          "<button id='print' style='position:fixed;top:4px;right:4px' "
                          "onclick='window.print()%4'>Print</button></body>")
        .arg(number, items)
        .arg(lines)
        .arg(closing ? QStringLiteral("; window.close()") : QString());
}

// Serves both sides of the pop-up flow from one handler: paths under "/receipt/" give a receipt,
// and whatever else is asked for gives the dashboard page with its button.
class ReceiptSite : public LoopbackSite {
public:
    ReceiptSite()
        : LoopbackSite([](const QString& path, int) {
            // "/receipt/" is 9 characters long, so "/receipt/7/3/banner" leaves "7/3/banner",
            // split into number, line count and variant. The dashboard does the counterpart with
            // section(2): "/dashboard/7/3/banner" passes "7/3/banner" on to the pop-up's address.
            if (path.startsWith(QStringLiteral("/receipt/")))
                return receipt(path.mid(9).split(u'/'));
            // "/dashboard/K/N…": a button opens the receipt "/receipt/K/N…" in a pop-up.
            return QStringLiteral("<title>dashboard</title><body style='margin:0'><button id='open' "
                                  "style='width:300px;height:100px' onclick=\"window.open('/receipt/%1', "
                                  "'_blank', 'width=420,height=360')\">open</button></body>")
                .arg(path.section(u'/', 2));
        }) {}
};

// What the replaced preview runner saw of one dialog: the window it was opened over and the
// failure text it showed, empty when it had none. The tests compare the parent pointer with the
// pop-up's and do not dereference it.
struct Preview {
    QWidget* parent = nullptr;
    QString reason;
};

} // namespace

// Fixture and tests in one class; QTest runs the private slots in the order they are declared,
// which the printer's removal near the end relies on. The helpers above the slots are not slots,
// so QTest does not run them as tests.
class TestReceipts : public QObject {
    Q_OBJECT

    QTemporaryDir m_folder;
    // The control is built on a reference to the profiles, so it is declared after them and goes
    // first when members are destroyed; cleanupTestCase() keeps the same order explicitly.
    std::unique_ptr<ReceiptSite> m_site;
    std::unique_ptr<WebProfiles> m_profiles;
    std::unique_ptr<WebEngineControl> m_control;
    std::unique_ptr<CupsPdfPrinter> m_printer;
    // Filled by the preview runner set in initTestCase() and emptied by init(), so its size is the
    // number of previews opened in the current test.
    QList<Preview> m_previews;

    QWebEnginePage* page() const { return pageOf(*m_control); }

    // Only where cups, printer-driver-cups-pdf and poppler-utils are not installed; a printer
    // that would not come up is a failure.
    void skipWithoutPrinter() {
        if (const auto missing = CupsPdfPrinter::missingTools(); !missing.isEmpty())
            QSKIP(qPrintable(QStringLiteral("the printer's packages are missing: %1").arg(missing)));
        // The printer is created in initTestCase() only when no tool is missing, so here a null
        // pointer would mean that the two checks disagree.
        QVERIFY(m_printer);
        QVERIFY2(m_printer->failure().isEmpty(), qPrintable(m_printer->failure()));
    }

    // The dashboard opens the receipt "/receipt/<receiptPath>" in a pop-up; null when it did
    // not open.
    QWidget* openReceipt(const QString& receiptPath) {
        // Counting first lets a test hold several pop-ups: with one already open, the wait below
        // is for two, and the newest is taken from the end of the list.
        const int before = m_control->popups().windows().size();
        // The spy exists before the load starts, so a page that finishes quickly is not missed.
        QSignalSpy loaded(page(), &QWebEnginePage::loadFinished);
        // loadUrl() yields something that tests true on an error, hence no negation on it. The
        // conditions short-circuit in order: the button is clicked only after the dashboard has
        // loaded, and the new window is awaited only after the click went through.
        if (QCoro::waitFor(m_control->loadUrl(m_site->url(QStringLiteral("/dashboard/") + receiptPath))) ||
            !loaded.wait(10000) || !clickElement(m_control->view(), page(), QStringLiteral("open")) ||
            !QTest::qWaitFor([&] { return m_control->popups().windows().size() == before + 1; }))
            return nullptr;
        auto* popup = m_control->popups().windows().last();
        auto* popupPage = popupPageOf(popup);
        // A new window can exist before its document does. The title comes from the receipt
        // itself, so once it starts with "Receipt" the pop-up shows the served page.
        if (!QTest::qWaitFor([popupPage] { return popupPage->title().startsWith(QStringLiteral("Receipt")); },
                             10000))
            return nullptr;
        return popup;
    }

    // Clicks the receipt's own button, so the print request comes from the page's script, and in
    // the closing variant window.close() follows it in the same handler.
    bool clickPrint(QWidget* popup) {
        return clickElement(popup, popupPageOf(popup), QStringLiteral("print"));
    }

    // Stores the test printer with the given paper as the control's choice. By default receipts go
    // out without a preview; false brings the preview back. It reads the printer's name, so a
    // printer must exist.
    void choose(const QString& paper, bool withoutAsking = true) {
        m_control->setPrintingChoice({m_printer->name(), paper, withoutAsking});
    }

private slots:
    // Builds the shared objects in order of need: the site gives the address for the settings, and
    // the profiles come before the control that uses them. The storage key is set before
    // initialize(), and "merchant" is the name that the later tests and the clean-up look the
    // profile up by.
    void initTestCase() {
        QVERIFY(m_folder.isValid());
        m_site = std::make_unique<ReceiptSite>();
        AppServices::instance().settings.dashboardBaseUrl = m_site->url({});
        // Left null without the tools, so the tests of the stored choice and of the form can still
        // run on such a machine.
        if (CupsPdfPrinter::missingTools().isEmpty())
            m_printer = std::make_unique<CupsPdfPrinter>();
        m_profiles = std::make_unique<WebProfiles>(m_folder.filePath(QStringLiteral("storage")),
                                                   m_folder.filePath(QStringLiteral("cache")));
        m_control = std::make_unique<WebEngineControl>(*m_profiles);
        m_control->setStorageKey(QStringLiteral("merchant"));
        QVERIFY(!QCoro::waitFor(m_control->initialize()));
        m_control->view()->resize(800, 600);
        m_control->view()->show();
        // Stands in for running the preview dialog, which would otherwise wait for a user. It
        // notes the parent and the text of the label named "printFailure", if there is one, then
        // rejects the dialog so that nothing is printed from it.
        PagePrinter::setPreviewRunner([this](QPrintPreviewDialog& dialog) {
            auto* reason = dialog.findChild<QLabel*>(QStringLiteral("printFailure"));
            m_previews.append({dialog.parentWidget(), reason ? reason->text() : QString()});
            dialog.reject();
        });
    }

    // Earlier PDFs are forgotten here, which is why the tests can expect newOutput() to hold
    // exactly their own one or two files.
    void init() {
        m_previews.clear();
        if (m_printer)
            m_printer->forgetOutput();
    }

    // Runs after a failed test too. Waiting for the queue to be empty keeps a receipt still on its
    // way from arriving in the next test, where it would be counted as that test's output.
    void cleanup() {
        for (auto* popup : m_control->popups().windows())
            popup->close();
        QTRY_VERIFY(m_control->popups().windows().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(m_control->receipts().pending(), 0, printMs);
    }

    // The runner captures this object, so it is taken out first. The control is then disposed of
    // and the profile must be reported free before the control and, after it, the profiles are
    // destroyed.
    void cleanupTestCase() {
        PagePrinter::setPreviewRunner({});
        if (m_control)
            QCoro::waitFor(m_control->dispose());
        QTRY_VERIFY(!m_profiles->isInUse(QStringLiteral("merchant")));
        m_control.reset();
        m_profiles.reset();
        m_printer.reset();
    }

    // --- Straight to the printer ---------------------------------------------------------

    void receiptPrintsAsOneStripOfThePapersWidth_data() {
        QTest::addColumn<QString>("paper");
        QTest::addColumn<qreal>("widthMm");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("extra");
        QTest::newRow("80 mm, short") << receiptpapers::roll80 << 80.0 << 3 << "";
        QTest::newRow("58 mm, short") << receiptpapers::roll58 << 58.0 << 3 << "";
        // Some 40 lines of 14 px text are taller than an A4 page.
        QTest::newRow("80 mm, longer than A4") << receiptpapers::roll80 << 80.0 << 70 << "";
        // A size of the printer's own gives its width; the length is still the receipt's.
        QTest::newRow("the printer's A4, short") << QStringLiteral("A4") << 210.0 << 3 << "";
        // The strip is as long as the printed receipt, not as the page on screen.
        QTest::newRow("80 mm, banner on screen only") << receiptpapers::roll80 << 80.0 << 3 << "/banner";
    }
    // Follows one receipt from the click to the PDF and on to the notice. The path is built from
    // the row: 3 lines and "/banner" open "7/3/banner".
    void receiptPrintsAsOneStripOfThePapersWidth() {
        skipWithoutPrinter();
        QFETCH(QString, paper);
        QFETCH(qreal, widthMm);
        QFETCH(int, lines);
        QFETCH(QString, extra);
        choose(paper);
        QPointer<QWidget> popup = openReceipt(QStringLiteral("7/%1").arg(lines) + extra);
        QVERIFY(popup);
        // Made before the click, so that the signal cannot come before anyone listens.
        QSignalSpy printed(&m_control->receipts(), &ReceiptQueue::printed);
        QVERIFY(clickPrint(popup));
        QVERIFY(printed.wait(printMs));
        QCOMPARE(printed.first().first().toString(), m_printer->name());

        // The signal does not mean that the PDF is there yet, so both the file's appearance and a
        // readable page count are polled for before its content is judged.
        QTRY_COMPARE_WITH_TIMEOUT(m_printer->newOutput().size(), 1, printMs);
        const auto pdf = m_printer->newOutput().first();
        QTRY_VERIFY_WITH_TIMEOUT(CupsPdfPrinter::pageCount(pdf) > 0, 10000);
        QCOMPARE(CupsPdfPrinter::pageCount(pdf), 1);
        const auto size = CupsPdfPrinter::pageSizePoints(pdf);
        // The tolerance of 1.5 points is about half a millimetre, enough for rounding but far too
        // little to take one roll width for the other.
        QVERIFY2(qAbs(size.width() - widthMm * pointsPerMm) < 1.5, qPrintable(QString::number(size.width())));
        // The rows have 3 or 70 lines, so 40 merely tells them apart. The long one must exceed 297
        // mm, about 842 points, on its single page. A short one must stay under 100 mm on the
        // rolls, about 283 points, and under 211 mm on A4, where the strip is 210 mm wide.
        if (lines > 40)
            QVERIFY2(size.height() > 297 * pointsPerMm, qPrintable(QString::number(size.height())));
        else // a short one is as long as it is wide, so that it is not turned on its side
            QVERIFY2(size.height() < std::max(widthMm + 1, 100.0) * pointsPerMm,
                     qPrintable(QString::number(size.height())));
        // Start and end marks together show that the strip was cut off at neither end; the total
        // shows that the right number of lines was served.
        const auto text = CupsPdfPrinter::text(pdf);
        QVERIFY2(text.contains(QStringLiteral("RECEIPT 7 START")) &&
                     text.contains(QStringLiteral("RECEIPT 7 END")),
                 qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("TOTAL %1.00").arg(lines)));
        QVERIFY(m_previews.isEmpty());

        // Said over the dashboard's window, like a toast; the pop-up stays as it was.
        auto* notice = PrintNotice::of(m_control->view());
        QVERIFY(notice);
        QTRY_VERIFY(notice->isVisible());
        QCOMPARE(notice->text(), QStringLiteral("Printed on %1").arg(m_printer->name()));
        QVERIFY(popup);
        QCOMPARE(popupPageOf(popup)->title(), QStringLiteral("Receipt 7"));
    }

    // The fixed places matter: 58 mm first, 80 mm second, then at least one size from the printer.
    // The search for A4 starts at the third entry and compares the key, which is what a choice
    // stores, not the name shown.
    void papersAreTheRollsThenThePrintersOwn() {
        skipWithoutPrinter();
        const auto papers = m_control->papersOf(m_printer->name());
        QVERIFY(papers.size() > 2);
        QCOMPARE(papers[0].name, QStringLiteral("Receipt 58 mm"));
        QCOMPARE(papers[1].name, QStringLiteral("Receipt 80 mm"));
        QVERIFY(std::any_of(papers.begin() + 2, papers.end(),
                            [](const PaperOption& paper) { return paper.key == QStringLiteral("A4"); }));
        QVERIFY(m_control->printerNames().contains(m_printer->name()));
    }

    // Same click as in the direct case, with only the last field of the choice turned off. The
    // preview belongs to the pop-up and has no reason, since nothing failed, and the queue must
    // not have taken the receipt as well.
    void withTheSettingOffThePreviewOpens() {
        skipWithoutPrinter();
        choose(receiptpapers::roll80, false);
        QPointer<QWidget> popup = openReceipt(QStringLiteral("1/3"));
        QVERIFY(popup);
        QVERIFY(clickPrint(popup));
        QTRY_COMPARE_WITH_TIMEOUT(m_previews.size(), 1, 15000);
        QCOMPARE(m_previews[0].parent, popup.data());
        QVERIFY(m_previews[0].reason.isEmpty());
        QCOMPARE(m_control->receipts().pending(), 0);
        QVERIFY(m_printer->newOutput().isEmpty());
    }

    // Direct printing is switched on here and must still not apply: the receipt is loaded in the
    // dashboard's own view, not in a pop-up. The page's button and the control's Print action each
    // have to add one preview, hence the count of 1 and then 2.
    void dashboardPageAndCtrlPKeepThePreview() {
        skipWithoutPrinter();
        choose(receiptpapers::roll80);
        QSignalSpy loaded(page(), &QWebEnginePage::loadFinished);
        QVERIFY(!QCoro::waitFor(m_control->loadUrl(m_site->url(QStringLiteral("/receipt/3/2")))));
        QVERIFY(loaded.wait(10000));
        QVERIFY(clickElement(m_control->view(), page(), QStringLiteral("print")));
        QTRY_COMPARE_WITH_TIMEOUT(m_previews.size(), 1, 15000);
        m_control->trigger(WebControl::PageAction::Print);
        QTRY_COMPARE_WITH_TIMEOUT(m_previews.size(), 2, 15000);
        QCOMPARE(m_control->receipts().pending(), 0);
        QVERIFY(m_printer->newOutput().isEmpty());
    }

    // The window is gone before the receipt is out, so the queue has to keep the page alive by
    // itself. The QPointer turning null proves the closing, and the mark at the receipt's end
    // proves that the page was still whole when printed.
    void popupThatClosesAtOnceStillPrints() {
        skipWithoutPrinter();
        choose(receiptpapers::roll80);
        QPointer<QWidget> popup = openReceipt(QStringLiteral("9/5/closing"));
        QVERIFY(popup);
        QSignalSpy printed(&m_control->receipts(), &ReceiptQueue::printed);
        QVERIFY(clickPrint(popup));
        QTRY_VERIFY(!popup);
        QVERIFY(printed.wait(printMs));
        QTRY_COMPARE_WITH_TIMEOUT(m_printer->newOutput().size(), 1, printMs);
        const auto pdf = m_printer->newOutput().first();
        QTRY_VERIFY_WITH_TIMEOUT(CupsPdfPrinter::text(pdf).contains(QStringLiteral("RECEIPT 9 END")), 10000);
        // The page it kept is gone with its receipt, and with it its hold on the profile.
        QTRY_COMPARE(m_control->receipts().findChildren<QWebEnginePage*>().size(), 0);
    }

    void twoQuickPrintsGiveTwoPdfsInOrder() {
        skipWithoutPrinter();
        choose(receiptpapers::roll58);
        // Both pop-ups are opened before either prints, so each press meets a state with two
        // receipts on show. They differ in their number, which is what tells the PDFs apart below.
        QPointer<QWidget> first = openReceipt(QStringLiteral("1/4"));
        QPointer<QWidget> second = openReceipt(QStringLiteral("2/4"));
        QVERIFY(first && second);
        QSignalSpy printed(&m_control->receipts(), &ReceiptQueue::printed);
        QVERIFY(clickPrint(first));
        // Both pop-ups' pages run in one renderer, which at times takes no input until the first
        // receipt is out (over 10 s here, one run in three): the second press waits for that.
        QVERIFY(printed.wait(printMs));
        QVERIFY(clickPrint(second));
        // The spy keeps counting from its creation, so the second receipt brings it to 2, not 1.
        QTRY_COMPARE_WITH_TIMEOUT(printed.size(), 2, printMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_printer->newOutput().size(), 2, printMs);
        const auto pdfs = m_printer->newOutput();
        // Only the newer PDF is polled for its text; the older one is taken as complete by then.
        // Index 0 has to be receipt 1, so the check also relies on newOutput() listing the files
        // in the order they were printed.
        QTRY_VERIFY_WITH_TIMEOUT(CupsPdfPrinter::text(pdfs[1]).contains(QStringLiteral("RECEIPT")), 10000);
        QVERIFY(CupsPdfPrinter::text(pdfs[0]).contains(QStringLiteral("RECEIPT 1 START")));
        QVERIFY(CupsPdfPrinter::text(pdfs[1]).contains(QStringLiteral("RECEIPT 2 START")));
    }

    // The spooler refuses the job: the pop-up still open shows its preview saying why; one
    // that closed itself leaves the reason over the dashboard.
    void printThatFailsFallsBackSayingWhy_data() {
        QTest::addColumn<bool>("closing");
        QTest::newRow("pop-up open") << false;
        QTest::newRow("pop-up closed itself") << true;
    }
    // Runs one refusal down two paths that must not mix: with the pop-up open, a preview carries
    // the reason and the queue's failed signal stays silent; with the pop-up gone, the signal and
    // the notice carry it and no preview opens.
    void printThatFailsFallsBackSayingWhy() {
        skipWithoutPrinter();
        QFETCH(bool, closing);
        choose(receiptpapers::roll80);
        QPointer<QWidget> popup =
            openReceipt(closing ? QStringLiteral("6/3/closing") : QStringLiteral("6/3"));
        QVERIFY(popup);
        QVERIFY(m_printer->setAcceptingJobs(false));
        // The printer is shared, and a failed check returns from the test early; the guard makes
        // it accept jobs again either way, so later tests are not refused too.
        const auto accept = qScopeGuard([this] { m_printer->setAcceptingJobs(true); });
        QSignalSpy failed(&m_control->receipts(), &ReceiptQueue::failed);
        QSignalSpy printed(&m_control->receipts(), &ReceiptQueue::printed);
        QVERIFY(clickPrint(popup));
        const QString said = QStringLiteral("The print spooler did not take the receipt");
        if (closing) {
            QVERIFY(failed.wait(printMs));
            QVERIFY2(failed.first().first().toString().startsWith(said),
                     qPrintable(failed.first().first().toString()));
            QVERIFY(m_previews.isEmpty());
            auto* notice = PrintNotice::of(m_control->view());
            QVERIFY(notice && notice->isVisible());
            // The notice must repeat the signal's text word for word, while the checks on the
            // reason compare just its beginning and so leave room for details after it.
            QCOMPARE(notice->text(), failed.first().first().toString());
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(m_previews.size(), 1, printMs);
            QCOMPARE(m_previews[0].parent, popup.data());
            QVERIFY2(m_previews[0].reason.startsWith(said), qPrintable(m_previews[0].reason));
            QVERIFY(failed.isEmpty());
        }
        QVERIFY(printed.isEmpty());
        QVERIFY(m_printer->newOutput().isEmpty());
    }

    // Last of the printer's tests: it removes the printer.
    void removedPrinterFallsBackToThePreviewSayingWhy() {
        skipWithoutPrinter();
        choose(receiptpapers::roll80);
        QPointer<QWidget> popup = openReceipt(QStringLiteral("5/3"));
        QVERIFY(popup);
        // Removed after the choice was stored and the pop-up opened, so the choice names a printer
        // that is gone by the time of the click. The reason is compared in full, including the
        // name.
        QVERIFY(m_printer->remove());
        QVERIFY(clickPrint(popup));
        QTRY_COMPARE_WITH_TIMEOUT(m_previews.size(), 1, 15000);
        QCOMPARE(m_previews[0].parent, popup.data());
        QCOMPARE(m_previews[0].reason,
                 QStringLiteral("The printer %1 is not available.").arg(m_printer->name()));
        QVERIFY(m_printer->newOutput().isEmpty());
    }

    // --- The choice and its dialog ---------------------------------------------------------

    void choiceIsKeptPerProfileAndGoesWithIt() {
        // Writes a choice through one control and reads it back through others, which shows
        // whether it is kept with the profile or in the control.
        const PrintingChoice choice{QStringLiteral("Counter"), receiptpapers::roll58, true};
        m_control->setPrintingChoice(choice);
        QCOMPARE(m_control->printingChoice(), choice);
        {
            // Shares the storage key "merchant" and has had no choice set on it, so an equal
            // answer can only come from the profile store.
            WebEngineControl again(*m_profiles);
            again.setStorageKey(QStringLiteral("merchant"));
            QVERIFY(!QCoro::waitFor(again.initialize()));
            QCOMPARE(again.printingChoice(), choice);
            WebEngineControl other(*m_profiles);
            other.setStorageKey(QStringLiteral("another merchant"));
            QVERIFY(!QCoro::waitFor(other.initialize()));
            // A profile without a stored choice starts with the preview on and the 80 mm roll, so
            // receipts are not sent to a printer until someone asks for it.
            QVERIFY(!other.printingChoice().printWithoutAsking);
            QCOMPARE(other.printingChoice().paper, receiptpapers::roll80);
            QCoro::waitFor(other.dispose());
            QCoro::waitFor(again.dispose());
        }
        // The data is removed only once the profile is no longer in use, after both extra controls
        // were disposed of. The preference is written straight to the store first, so that there
        // is something whose removal can be seen.
        QTRY_VERIFY(!m_profiles->isInUse(QStringLiteral("another merchant")));
        m_profiles->setPreference(QStringLiteral("another merchant"), QStringLiteral("receiptPrinter"),
                                  QStringLiteral("Kitchen"));
        m_profiles->removeData(QStringLiteral("another merchant"));
        QVERIFY(m_profiles->preference(QStringLiteral("another merchant"), QStringLiteral("receiptPrinter"))
                    .toString()
                    .isEmpty());
        // The control outlives this test, so the choice is put back to an empty one.
        m_control->setPrintingChoice({});
    }

    void formOffersTheRollsFirstAndReturnsTheChoice() {
        const QStringList printers{QStringLiteral("Counter"), QStringLiteral("Office")};
        // Office has one paper more than Counter, so a form that did not refill its paper list on
        // a change of printer would show 2 entries instead of 3.
        const auto papersOf = [](const QString& printer) {
            QList<PaperOption> papers{{receiptpapers::roll58, QStringLiteral("Receipt 58 mm")},
                                      {receiptpapers::roll80, QStringLiteral("Receipt 80 mm")}};
            if (printer == QStringLiteral("Office"))
                papers.append({QStringLiteral("A4"), QStringLiteral("A4")});
            return papers;
        };
        PrintingForm form(printers, papersOf, {QStringLiteral("Counter"), receiptpapers::roll58, false});
        QCOMPARE(form.printerBox()->currentText(), QStringLiteral("Counter"));
        QCOMPARE(form.paperBox()->currentText(), QStringLiteral("Receipt 58 mm"));
        QVERIFY(!form.withoutAskingBox()->isChecked());
        QCOMPARE(form.withoutAskingBox()->text(), QStringLiteral("Print receipts without asking"));
        // Each control must have a name for screen readers and be reachable with the Tab key.
        for (QWidget* control :
             {static_cast<QWidget*>(form.printerBox()), static_cast<QWidget*>(form.paperBox()),
              static_cast<QWidget*>(form.withoutAskingBox())}) {
            QVERIFY(!control->accessibleName().isEmpty());
            QVERIFY(control->focusPolicy() & Qt::TabFocus);
        }

        // Index 1 is Office. The 58 mm roll is offered there too and has to stay selected across
        // the change; A4 at index 2 is then picked by hand, and choice() must return all three
        // edits.
        form.printerBox()->setCurrentIndex(1);
        QCOMPARE(form.paperBox()->count(), 3);
        QCOMPARE(form.paperBox()->currentText(), QStringLiteral("Receipt 58 mm"));
        form.paperBox()->setCurrentIndex(2);
        form.withoutAskingBox()->setChecked(true);
        const PrintingChoice expected{QStringLiteral("Office"), QStringLiteral("A4"), true};
        QCOMPARE(form.choice(), expected);
    }

    // Covers the two cases in which the printer box cannot simply show an available printer: a
    // stored one missing from the list, and an empty list.
    void formShowsAPrinterThatIsGoneAndNoneWhenThereAreNone() {
        const auto rolls = [](const QString&) {
            return QList<PaperOption>{{receiptpapers::roll80, QStringLiteral("Receipt 80 mm")}};
        };
        PrintingForm gone({QStringLiteral("Counter")}, rolls,
                          {QStringLiteral("Kitchen"), receiptpapers::roll80, true});
        QCOMPARE(gone.printerBox()->currentText(), QStringLiteral("Kitchen (not available)"));
        // The note "(not available)" is for display only. choice() returns the plain name, so
        // accepting the form unchanged does not store the note as part of the printer's name.
        QCOMPARE(gone.choice().printer, QStringLiteral("Kitchen"));

        PrintingForm none({}, rolls, {});
        QVERIFY(!none.printerBox()->isEnabled());
        QCOMPARE(none.printerBox()->currentText(), QStringLiteral("No printer found"));
        QVERIFY(!none.withoutAskingBox()->isEnabled());
        // With no printer to send to, direct printing is neither offered nor returned.
        QVERIFY(!none.choice().printWithoutAsking);
    }
};

MD_BROWSER_TEST_MAIN(TestReceipts)
#include "tst_receipts.moc"
