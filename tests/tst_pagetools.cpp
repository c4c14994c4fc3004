#include "BrowserTestMain.h"
#include "ControlParts.h"
#include "LoopbackSite.h"
#include "PageScript.h"
#include "TestSupport.h"
#include "browser/PageZoom.h"
#include "browser/PopupWindows.h"
#include "browser/WebEngineControl.h"
#include "browser/WebProfiles.h"
#include "browser/pagetools/FindBar.h"
#include "browser/pagetools/PagePrinter.h"
#include "browser/pagetools/ZoomIndicator.h"
#include "browser/pagetools/ZoomSteps.h"
#include "core/AppServices.h"
#include "webcontrol/SaveLocation.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>

#include <functional>

using namespace testsupport;
using PageAction = WebControl::PageAction;

namespace {

// "/held" is not answered while the site holds it, so "/waiting" keeps loading.
class PageSite : public LoopbackSite {
public:
    // The handler calls back into this object, which is still being built when the lambda is
    // handed to the base; it relies on requests coming after construction, once a test has asked
    // for the site's url.
    PageSite()
        : LoopbackSite([this](const QString& path, int) { return page(path); }) {}

private:
    QString page(const QString& path) {
        // Once released, this path falls through to the plain page at the end. That is no picture,
        // but for "/waiting" an answer of any kind is enough to let its load end.
        if (path == QStringLiteral("/held"))
            waitWhileHeld();
        // The title arrives with the document while the image is still outstanding, so a test can
        // see the page's title before its load has finished.
        if (path == QStringLiteral("/waiting"))
            return QStringLiteral("<title>waiting</title><p>waiting</p><img src='/held'>");
        // The matches add up as three written out (apple pie, apple, pineapples) and nine
        // repeated, the 12 that the find tests expect. The title holds a colon and a slash so that
        // the suggested PDF name has something to replace.
        if (path == QStringLiteral("/fruit"))
            // Twelve apples, the third of them in the middle of a word.
            return QStringLiteral("<title>Receipt #1042: A/B</title><body style='font-size:40px'>"
                                  "<button id='print' onclick='window.print()'>Print</button>"
                                  "<p>apple pie</p><p>apple</p><p>pineapples</p>%1</body>")
                .arg(QStringLiteral("<p>apple</p>").repeated(9));
        // The button sits at the corner without a margin and is large, so a click on it lands
        // inside the view. Its handler opens the receipt with a size of its own, which asks for a
        // separate window.
        if (path == QStringLiteral("/opener"))
            return QStringLiteral("<title>opener</title><body style='margin:0'><button id='open' "
                                  "style='width:300px;height:100px' onclick=\"window.open('/receipt', "
                                  "'_blank', 'width=400,height=300')\">open</button></body>");
        // Has the same "print" element id as the fruit page, so the same click helper works in the
        // main view and in the pop-up.
        if (path == QStringLiteral("/receipt"))
            return QStringLiteral("<title>receipt</title><button id='print' onclick='window.print()'>"
                                  "Print</button><p>Order #1042</p>");
        // The leading slash is dropped: "/orders" would get the title and text "orders".
        return QStringLiteral("<title>%1</title><p>%1</p>").arg(path.mid(1));
    }
};

// What the stand-in for the print dialog saw each time it was shown.
struct Preview {
    // The window the dialog was opened over: the main window, or the pop-up whose page is printed.
    QWidget* parent = nullptr;
    // Stays at -1 when the dialog holds no preview widget, which fails the tests' check for at
    // least one page.
    int pages = 0;
    // The title of the main view's page at that moment, even when it is a pop-up that prints.
    QString title;
};

// Pixels of the find highlight's colours (yellow and orange) in the page, left of its
// scroll bar: the engine leaves a search's marks there until the search is stopped.
int highlightPixels(QWidget* view) {
    // Samples every second pixel both ways, so the count is about a quarter of the marked area.
    // Callers compare it with 0 or a low threshold, never with an exact size.
    const auto image = view->grab().toImage();
    constexpr int scrollBar = 20;
    int count = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width() - scrollBar; x += 2) {
            // Pure yellow (255, 255, 0) passes; white fails on its blue and black text on its red,
            // so an unmarked page counts 0.
            const QColor colour = image.pixelColor(x, y);
            if (colour.red() > 200 && colour.green() > 120 && colour.blue() < 80)
                ++count;
        }
    return count;
}

// The engine lays a zoomed page out as if its pixels were that much larger.
int devicePixelPercent(QWebEnginePage* page) {
    // A ratio of 1.1 gives 110, and rounding absorbs the floating-point remainder. The ratio also
    // contains the screen's own scale, so the expected values hold on a screen at scale 1.
    return qRound(evaluate(page, QStringLiteral("window.devicePixelRatio")).toDouble() * 100);
}

} // namespace

// Holds the shared fixture and the tests. A test that needs a certain zoom level resets it first
// and resets it again when it leaves another one behind, since nothing else does.
class TestPageTools : public QObject {
    Q_OBJECT

    QTemporaryDir m_folder;
    // The order of these members matters: they are destroyed in reverse, so if cleanupTestCase()
    // returns early the control still goes before the profiles it was made with, and those before
    // the folder they store in.
    std::unique_ptr<PageSite> m_site;
    std::unique_ptr<WebProfiles> m_profiles;
    std::unique_ptr<WebEngineControl> m_control;
    QList<Preview> m_previews;
    // Run while the stand-in dialog is open, after it drew its pages.
    std::function<void()> m_whilePreviewOpen;

    // Looked up on each call instead of being kept, because zoomIsKeptForTheProfileAcrossRuns()
    // replaces the control and its page with it.
    QWebEnginePage* page() const { return pageOf(*m_control); }
    QWebEngineView* view() const { return webViewOf(*m_control); }

    // The fruit page with the find bar open on text typed afresh; null when it did not load.
    FindBar* findOnFruitPage(const QString& text) {
        if (!load("/fruit"))
            return nullptr;
        m_control->trigger(PageAction::Find);
        auto* bar = findBarOf(*m_control);
        // The bar keeps its text after it is closed, so whatever an earlier test searched for is
        // removed before the new text is typed key by key.
        bar->field()->clear();
        QTest::keyClicks(bar->field(), text);
        return bar;
    }

    // The opener page's pop-up, open on its receipt; null when it did not open.
    QWidget* openReceiptPopup() {
        // Waits for exactly one pop-up, so one left open by an earlier test would make this fail
        // or return the wrong window. Tests therefore close theirs and wait until it is gone.
        if (!load("/opener") || !clickElement(m_control->view(), page(), QStringLiteral("open")) ||
            !QTest::qWaitFor([this] { return m_control->popups().windows().size() == 1; }))
            return nullptr;
        auto* popup = m_control->popups().windows().first();
        auto* popupPage = popupPageOf(popup);
        // The window exists before its document does; without this wait a test could click a print
        // button that is not there yet.
        if (!QTest::qWaitFor([popupPage] { return popupPage->title() == QStringLiteral("receipt"); }))
            return nullptr;
        return popup;
    }

    // Waits up to ten seconds for the load to end. A page with a held part does not get that far,
    // so printWaitsForAPageStillLoading() calls loadUrl() itself.
    bool load(const QString& path) {
        QSignalSpy finished(page(), &QWebEnginePage::loadFinished);
        // loadUrl() yields an error or nothing, so a result that tests as true means the load was
        // refused.
        if (QCoro::waitFor(m_control->loadUrl(m_site->url(path))))
            return false;
        return finished.wait(10000);
    }

    // Gives a control that is initialized, shown and active, or null when one of these steps
    // fails. Each control made here uses the key "merchant", so they share one profile and the
    // zoom level kept in it.
    std::unique_ptr<WebEngineControl> makeControl(WebProfiles& profiles) {
        auto control = std::make_unique<WebEngineControl>(profiles);
        control->setStorageKey(QStringLiteral("merchant"));
        if (QCoro::waitFor(control->initialize()))
            return nullptr;
        // A fixed size keeps the point (100, 100), where the wheel events are sent, inside the
        // view.
        control->view()->resize(800, 600);
        control->view()->show();
        // Shortcuts and focus are the active window's.
        control->view()->activateWindow();
        if (!QTest::qWaitForWindowActive(control->view()))
            return nullptr;
        return control;
    }

    // Both folders have the same path on each call, so a second profile store opened on them finds
    // what the first one left.
    QString storageRoot() const { return m_folder.filePath(QStringLiteral("storage")); }
    QString cacheRoot() const { return m_folder.filePath(QStringLiteral("cache")); }

private slots:
    void initTestCase() {
        QVERIFY(m_folder.isValid());
        m_site = std::make_unique<PageSite>();
        AppServices::instance().settings.dashboardBaseUrl = m_site->url({});
        m_profiles = std::make_unique<WebProfiles>(storageRoot(), cacheRoot());
        m_control = makeControl(*m_profiles);
        QVERIFY(m_control);
        // The runner is static, so it also serves the printers of pop-ups. It runs in place of the
        // dialog's own loop, and the print it belongs to is under way until it returns.
        PagePrinter::setPreviewRunner([this](QPrintPreviewDialog& dialog) {
            auto* preview = dialog.findChild<QPrintPreviewWidget*>();
            // Showing the dialog draws its preview, which waits for the engine's pages.
            dialog.show();
            // Recorded before the hook runs, so a hook that asks for another print cannot alter
            // what this preview showed.
            m_previews.append({dialog.parentWidget(), preview ? preview->pageCount() : -1,
                               view() ? page()->title() : QString()});
            if (m_whilePreviewOpen)
                m_whilePreviewOpen();
            // Ends the dialog as a cancel would, so nothing is sent to a printer.
            dialog.reject();
        });
    }

    // Clears what one test could leave to the next, also after a failure halfway: recorded
    // previews, a hook that captured a finished test's locals, and a site still holding its
    // answers.
    void init() {
        // Pop-ups and dialogs take the activation, and with it shortcuts and focus.
        m_control->view()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_control->view()));
        m_previews.clear();
        m_whilePreviewOpen = {};
        m_site->hold(false);
    }

    // Takes things down in dependency order: the static hooks first, as the preview runner
    // captured this object, then the control, the profiles and at last the site.
    void cleanupTestCase() {
        PagePrinter::setPreviewRunner({});
        setSaveLocationAsker({});
        // A request still held has a handler waiting in the site; it is let go before the site is
        // destroyed.
        m_site->hold(false);
        // The control is null when the setup failed, or when the restart in
        // zoomIsKeptForTheProfileAcrossRuns() did not produce a new one.
        if (m_control)
            QCoro::waitFor(m_control->dispose());
        // The profile may be released a little after dispose() returns, so this polls before the
        // store that owns it is destroyed.
        QTRY_VERIFY(!m_profiles->isInUse(QStringLiteral("merchant")));
        m_control.reset();
        m_profiles.reset();
        m_site.reset();
    }

    // --- Printing ----------------------------------------------------------------------

    void printPreviewsThePageFromItsScriptAndFromTheMenu_data() {
        QTest::addColumn<bool>("fromScript");
        QTest::newRow("window.print()") << true;
        QTest::newRow("Print") << false;
    }
    // Both ways in, the page's own window.print() and the menu's action, have to end in one
    // preview over the window that shows the page.
    void printPreviewsThePageFromItsScriptAndFromTheMenu() {
        QFETCH(bool, fromScript);
        QVERIFY(load("/fruit"));
        // The spy is in place before the print is asked for, so the signal cannot slip by in
        // between.
        QSignalSpy finished(printerOf(*m_control), &PagePrinter::finished);
        if (fromScript)
            QVERIFY(clickElement(m_control->view(), page(), QStringLiteral("print")));
        else
            m_control->trigger(PageAction::Print);
        QVERIFY(finished.wait(15000));
        QCOMPARE(m_previews.size(), 1);
        QVERIFY2(m_previews[0].pages >= 1, qPrintable(QString::number(m_previews[0].pages)));
        QCOMPARE(m_previews[0].parent, view()->window());
        QVERIFY(!printerOf(*m_control)->isBusy());
    }

    void popupPrintsItsOwnPageInItsOwnWindow() {
        // A guarded pointer: it turns null when the window is deleted, which is how the end of the
        // test sees that closing really destroyed the pop-up.
        QPointer<QWidget> popup = openReceiptPopup();
        QVERIFY(popup);
        auto* popupPage = popupPageOf(popup);
        auto* printer = popup->findChild<PagePrinter*>();
        // The pop-up has to have a printer of its own; the spy below listens to that one, so a
        // print that went to the main window's printer would time out.
        QVERIFY(printer && printer != printerOf(*m_control));

        QSignalSpy finished(printer, &PagePrinter::finished);
        QVERIFY(clickElement(popup, popupPage, QStringLiteral("print")));
        QVERIFY(finished.wait(15000));
        QCOMPARE(m_previews.size(), 1);
        QCOMPARE(m_previews[0].parent, popup.data());
        QVERIFY(m_previews[0].pages >= 1);
        popup->close();
        QTRY_VERIFY(!popup);
    }

    void printAskedWhileOneRunsIsIgnored() {
        QVERIFY(load("/fruit"));
        DiagnosticCapture diagnostics;
        QSignalSpy scriptAsked(view(), &QWebEngineView::printRequested);
        m_whilePreviewOpen = [&] {
            m_control->trigger(PageAction::Print);
            m_control->trigger(PageAction::SaveAsPdf);
            QVERIFY(clickElement(m_control->view(), page(), QStringLiteral("print")));
            // The script's request reaches the view through the engine some time after the click.
            // It is awaited while the dialog is open, as one arriving later would find the printer
            // free and start a second print.
            QVERIFY(scriptAsked.wait(5000));
        };
        QSignalSpy finished(printerOf(*m_control), &PagePrinter::finished);
        m_control->trigger(PageAction::Print);
        QVERIFY(finished.wait(15000));
        QCOMPARE(m_previews.size(), 1);
        // One line for each refused request: the menu's Print, Save as PDF and the page's
        // window.print().
        QCOMPARE(diagnostics.lines().filter(QStringLiteral("Ignored")).size(), 3);
        QVERIFY(!printerOf(*m_control)->isBusy());
        // Nothing asked meanwhile was kept for later.
        QVERIFY(!finished.wait(500));
        QCOMPARE(m_previews.size(), 1);
    }

    void printWaitsForAPageStillLoading() {
        // Held before the load starts, otherwise the image could be answered at once and the page
        // would be complete before the print is asked for.
        m_site->hold(true);
        QSignalSpy finished(page(), &QWebEnginePage::loadFinished);
        QVERIFY(!QCoro::waitFor(m_control->loadUrl(m_site->url("/waiting"))));
        QTRY_COMPARE(page()->title(), QStringLiteral("waiting"));
        QSignalSpy printed(printerOf(*m_control), &PagePrinter::finished);
        m_control->trigger(PageAction::Print);
        // Busy from the moment it is asked, though no preview exists yet, so further requests are
        // refused during the wait as well.
        QVERIFY(printerOf(*m_control)->isBusy());
        QVERIFY(!printed.wait(300));
        QVERIFY(m_previews.isEmpty());
        // Shows that the page was in fact still loading during those 300 ms; without it the
        // missing preview would prove nothing.
        QVERIFY(finished.isEmpty());

        // Releases the image, which ends the load, which in turn lets the waiting print go on.
        m_site->hold(false);
        QVERIFY(printed.wait(15000));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(m_previews.size(), 1);
        QCOMPARE(m_previews[0].title, QStringLiteral("waiting"));
    }

    // --- Save as PDF -------------------------------------------------------------------

    void saveAsPdfWritesThePageWhereTheMerchantChose() {
        QVERIFY(load("/fruit"));
        QTemporaryDir target;
        QList<SaveQuestion> questions;
        const auto chosen = target.filePath(QStringLiteral("receipt"));
        // Answers with a path only when asked over the right window. Any other parent gets an
        // empty path, which counts as a cancel, so no PDF would be written and the test would
        // fail.
        setSaveLocationAsker([&](QWidget* parent, const SaveQuestion& question) {
            questions.append(question);
            return parent == view()->window() ? chosen : QString();
        });
        QSignalSpy finished(printerOf(*m_control), &PagePrinter::finished);
        m_control->trigger(PageAction::SaveAsPdf);
        QVERIFY(finished.wait(15000));
        // The asker captured this test's locals by reference, so it is taken off before they go.
        setSaveLocationAsker({});

        QCOMPARE(questions.size(), 1);
        // The title "Receipt #1042: A/B" loses its colon and slash to underscores, while the
        // number sign and the spaces stay.
        QCOMPARE(QFileInfo(questions[0].suggestedPath).fileName(), QStringLiteral("Receipt #1042_ A_B.pdf"));
        QCOMPARE(questions[0].filter, QStringLiteral("PDF (*.pdf)"));
        // Without a suffix of the merchant's, the file gets the one its kind has.
        QFile written(chosen + QStringLiteral(".pdf"));
        QVERIFY(written.open(QIODevice::ReadOnly));
        // A PDF file begins with this marker; the size check after it rules out a file with little
        // more than a header.
        QVERIFY(written.read(5).startsWith("%PDF"));
        QVERIFY(written.size() > 500);
    }

    void cancelledSaveWritesNothing() {
        QVERIFY(load("/fruit"));
        QTemporaryDir target;
        int asked = 0;
        setSaveLocationAsker([&](QWidget*, const SaveQuestion&) {
            ++asked;
            return QString();
        });
        QSignalSpy finished(printerOf(*m_control), &PagePrinter::finished);
        m_control->trigger(PageAction::SaveAsPdf);
        // Can be taken off right after the trigger because the question is asked within that call;
        // the count below confirms that it was.
        setSaveLocationAsker({});
        QCOMPARE(asked, 1);
        QVERIFY(!printerOf(*m_control)->isBusy());
        // A cancelled save ends without the finished signal, so code that waits for it must not
        // count on it after a cancel.
        QVERIFY(!finished.wait(300));
        QVERIFY(QDir(target.path()).isEmpty());
    }

    void pdfFileNameIsSafeOnEverySystem_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "Orders"
                               << "Orders.pdf";
        // Nine characters that Windows refuses in file names, each replaced by one underscore.
        QTest::newRow("refused characters") << "a/b\\c:d*e?f\"g<h>i|j"
                                            << "a_b_c_d_e_f_g_h_i_j.pdf";
        // The tab and the line break become a space each instead of vanishing, so the words stay
        // apart.
        QTest::newRow("control characters") << "tab\there\nline"
                                            << "tab here line.pdf";
        QTest::newRow("trailing dots") << "Total... "
                                       << "Total.pdf";
        QTest::newRow("empty") << ""
                               << "page.pdf";
        // Trimming dots and spaces from the end leaves nothing here, so the name falls back to the
        // one for an empty title.
        QTest::newRow("nothing usable") << ". . ."
                                        << "page.pdf";
        QTest::newRow("device name") << "Con"
                                     << "_Con.pdf";
        // Windows reserves device names with an extension too, so the part before the first dot
        // decides: "NUL" in "NUL.report".
        QTest::newRow("device name with an extension") << "NUL.report"
                                                       << "_NUL.report.pdf";
        QTest::newRow("device name with a number and an extension") << "COM1.orders"
                                                                    << "_COM1.orders.pdf";
        // U+202E turns the direction of the text after it, so this title would be displayed as if
        // it ended in "exe.pdf". The character is dropped and the real order shows.
        QTest::newRow("text direction") << QString::fromUtf8("Receipt\u202Efdp.exe") << "Receiptfdp.exe.pdf";
        QTest::newRow("not quite a device") << "console"
                                            << "console.pdf";
        // The limit applies to the name before its suffix: 300 characters are cut to 120, and
        // ".pdf" makes 124.
        QTest::newRow("long") << QString(300, u'x') << QString(120, u'x') + ".pdf";
        QTest::newRow("other scripts") << "Квитанция № 5"
                                       << "Квитанция № 5.pdf";
    }
    void pdfFileNameIsSafeOnEverySystem() {
        QFETCH(QString, title);
        QFETCH(QString, name);
        QCOMPARE(PagePrinter::pdfFileName(title), name);
    }

    // --- Find in page ------------------------------------------------------------------

    void findCountsAndMovesThroughTheMatches() {
        QVERIFY(load("/fruit"));
        m_control->trigger(PageAction::Find);
        auto* bar = findBarOf(*m_control);
        QVERIFY(bar);
        QTRY_VERIFY(bar->isVisible());
        QVERIFY(bar->field()->hasFocus());
        QCOMPARE(bar->field()->accessibleName(), QStringLiteral("Find in page"));
        // The buttons are looked up by the names a screen reader announces, so renaming one there
        // fails this test.
        for (const auto* name : {"Next match", "Previous match", "Close find bar"}) {
            auto found = false;
            for (auto* button : bar->findChildren<QPushButton*>())
                found = found || button->accessibleName() == QLatin1String(name);
            QVERIFY2(found, name);
        }

        // From here the position moves 1, 2, 3 with Return and F3, back to 2 and 1 with Shift,
        // then wraps to 12 and round to 1 again.
        QTest::keyClicks(bar->field(), QStringLiteral("apple"));
        QTRY_COMPARE(bar->countText(), QStringLiteral("1 of 12"));
        QTest::keyClick(bar->field(), Qt::Key_Return);
        QTRY_COMPARE(bar->countText(), QStringLiteral("2 of 12"));
        QTest::keyClick(bar->field(), Qt::Key_F3);
        QTRY_COMPARE(bar->countText(), QStringLiteral("3 of 12"));
        QCOMPARE(bar->findChild<QLabel*>(QStringLiteral("findCount"))->accessibleName(),
                 QStringLiteral("3 of 12"));
        QTest::keyClick(bar->field(), Qt::Key_Return, Qt::ShiftModifier);
        QTRY_COMPARE(bar->countText(), QStringLiteral("2 of 12"));
        QTest::keyClick(bar->field(), Qt::Key_F3, Qt::ShiftModifier);
        QTRY_COMPARE(bar->countText(), QStringLiteral("1 of 12"));
        // Backwards from the first match is the last.
        bar->findPrevious();
        QTRY_COMPARE(bar->countText(), QStringLiteral("12 of 12"));
        bar->findNext();
        QTRY_COMPARE(bar->countText(), QStringLiteral("1 of 12"));
    }

    void escClosesTheBarAndClearsTheHighlight() {
        auto* bar = findOnFruitPage(QStringLiteral("apple"));
        QVERIFY(bar);
        QTRY_COMPARE(bar->countText(), QStringLiteral("1 of 12"));
        // The marks have to be seen first; otherwise the count of 0 after closing would also pass
        // if nothing had ever been highlighted.
        QTRY_VERIFY(highlightPixels(view()) > 50);

        QTest::keyClick(bar->field(), Qt::Key_Escape);
        QVERIFY(!bar->isVisible());
        QTRY_COMPARE(highlightPixels(view()), 0);
        QVERIFY(!bar->field()->hasFocus());
        // Focus goes back to the page. The view may hand it to a proxy widget, so either of the
        // two counts.
        QVERIFY(view()->hasFocus() || view()->focusProxy()->hasFocus());

        // Opened again, it finds its text again, all of it selected for a new one.
        m_control->trigger(PageAction::Find);
        QTRY_COMPARE(bar->countText(), QStringLiteral("1 of 12"));
        QCOMPARE(bar->field()->selectedText(), QStringLiteral("apple"));
        QTest::keyClick(bar->field(), Qt::Key_Escape);
    }

    void findWithoutMatchesSaysSo() {
        auto* bar = findOnFruitPage(QStringLiteral("appleX"));
        QVERIFY(bar);
        QTRY_COMPARE(bar->countText(), QStringLiteral("No matches"));
        QTRY_COMPARE(highlightPixels(view()), 0);
        // Back to a word that is there, then nothing at all.
        QTest::keyClick(bar->field(), Qt::Key_Backspace);
        // Removing the X leaves "apple", and the search starts again at the first of its 12
        // matches.
        QTRY_COMPARE(bar->countText(), QStringLiteral("1 of 12"));
        bar->field()->selectAll();
        QTest::keyClick(bar->field(), Qt::Key_Backspace);
        // An empty field shows no count at all, which is different from the "No matches" of a text
        // that is not on the page.
        QTRY_COMPARE(bar->countText(), QString());
        QTest::keyClick(bar->field(), Qt::Key_Escape);
    }

    // --- Zoom --------------------------------------------------------------------------

    void zoomGoesByTheStepsWithinTheBounds_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("to");
        QTest::newRow("in") << 100 << 1 << 110;
        QTest::newRow("out") << 100 << -1 << 90;
        QTest::newRow("two in") << 175 << 2 << 250;
        QTest::newRow("smallest steps") << 33 << -1 << 25;
        QTest::newRow("largest steps") << 400 << 1 << 500;
        QTest::newRow("at the top") << 500 << 1 << 500;
        QTest::newRow("at the bottom") << 25 << -3 << 25;
        // 104 lies between the steps 100 and 110: a step goes to the next neighbour in its
        // direction, not 10 up or down from 104.
        QTest::newRow("between steps, in") << 104 << 1 << 110;
        QTest::newRow("between steps, out") << 104 << -1 << 100;
        // A level outside the range is first brought to the nearest bound: 900 becomes 500 and one
        // step out gives 400. Likewise 5 becomes 25 below, and one step in gives 33.
        QTest::newRow("above the range") << 900 << -1 << 400;
        QTest::newRow("below the range") << 5 << 1 << 33;
        QTest::newRow("no step") << 125 << 0 << 125;
    }
    void zoomGoesByTheStepsWithinTheBounds() {
        QFETCH(int, from);
        QFETCH(int, steps);
        QFETCH(int, to);
        QCOMPARE(zoomsteps::stepped(from, steps), to);
    }

    void zoomKeysChangeThePageAndShowTheLevel() {
        QVERIFY(load("/fruit"));
        m_control->trigger(PageAction::ZoomReset);
        QCOMPARE(m_control->zoom().percent(), 100);
        m_control->trigger(PageAction::ZoomIn);
        QCOMPARE(m_control->zoom().percent(), 110);
        QCOMPARE(page()->zoomFactor(), 1.1);
        // The engine lays the page out at the level.
        QTRY_COMPARE(devicePixelPercent(page()), 110);
        auto* indicator = ZoomIndicator::of(view());
        QVERIFY(indicator);
        QVERIFY(indicator->isVisible());
        QCOMPARE(indicator->text(), QStringLiteral("110 %"));
        QVERIFY(indicator->accessibleName().contains(QStringLiteral("110 %")));
        QVERIFY(indicator->geometry().intersects(view()->rect()));
        // The indicator hides by itself; three times its display time leaves room for a slow
        // machine.
        QTRY_VERIFY_WITH_TIMEOUT(!indicator->isVisible(), ZoomIndicator::shownMs * 3);

        m_control->trigger(PageAction::ZoomOut);
        m_control->trigger(PageAction::ZoomOut);
        // Two steps out from 110 pass through 100 and end at 90.
        QCOMPARE(m_control->zoom().percent(), 90);
        QCOMPARE(indicator->text(), QStringLiteral("90 %"));
        m_control->trigger(PageAction::ZoomReset);
        QCOMPARE(page()->zoomFactor(), 1.0);
        QTRY_COMPARE(devicePixelPercent(page()), 100);
    }

    // A screen reader's view of the window: the level shown over the page or its pop-up is in
    // the window's accessible tree, not only on the screen.
    void zoomLevelReachesScreenReaders_data() {
        QTest::addColumn<bool>("inPopup");
        QTest::newRow("page") << false;
        QTest::newRow("pop-up") << true;
    }
    void zoomLevelReachesScreenReaders() {
        QFETCH(bool, inPopup);
        QVERIFY(load("/fruit"));
        m_control->trigger(PageAction::ZoomReset);
        QPointer<QWidget> window = view()->window();
        if (inPopup) {
            window = openReceiptPopup();
            QVERIFY(window);
            // The dashboard's keys are the main window's; over a pop-up the wheel zooms.
            auto* target = inputTarget(window);
            const QPointF at(100, 100);
            // An angle of 120 is one notch of a usual mouse wheel, so with Ctrl held this is one
            // step in.
            QWheelEvent event(at, target->mapToGlobal(at), {}, QPoint(0, 120), Qt::NoButton,
                              Qt::ControlModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(target, &event);
        } else {
            m_control->trigger(PageAction::ZoomIn);
        }
        // Read from the main control in both cases: zooming over a pop-up changes the level they
        // share.
        QCOMPARE(m_control->zoom().percent(), 110);
        // The level may be exposed as a node's name or as its value. Invisible nodes do not count,
        // so an indicator that is hidden but still in the tree is not enough.
        const auto shown = [](QAccessibleInterface* node) {
            return !node->state().invisible &&
                   (node->text(QAccessible::Name).contains(QStringLiteral("110 %")) ||
                    node->text(QAccessible::Value).contains(QStringLiteral("110 %")));
        };
        // A std::function because the lambda calls itself to walk down the tree, which it does
        // depth first until one node matches.
        std::function<bool(QAccessibleInterface*)> found = [&](QAccessibleInterface* node) {
            if (!node || !node->isValid())
                return false;
            if (shown(node))
                return true;
            for (int i = 0; i < node->childCount(); ++i)
                if (found(node->child(i)))
                    return true;
            return false;
        };
        QVERIFY(found(QAccessible::queryAccessibleInterface(window)));
        if (inPopup) {
            window->close();
            QTRY_VERIFY(!window);
        }
        m_control->trigger(PageAction::ZoomReset);
    }

    void ctrlWheelZoomsOneStepPerNotch() {
        QVERIFY(load("/fruit"));
        m_control->trigger(PageAction::ZoomReset);
        auto* target = inputTarget(view());
        const auto wheel = [&](int angle, Qt::KeyboardModifiers modifiers) {
            const QPointF at(100, 100);
            QWheelEvent event(at, target->mapToGlobal(at), {}, QPoint(0, angle), Qt::NoButton, modifiers,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(target, &event);
        };
        wheel(120, Qt::ControlModifier);
        QCOMPARE(m_control->zoom().percent(), 110);
        // Two notches in one event make two steps, from 110 over 100 to 90.
        wheel(-240, Qt::ControlModifier);
        QCOMPARE(m_control->zoom().percent(), 90);
        // A touchpad's notch comes in parts.
        wheel(60, Qt::ControlModifier);
        // Half a notch changes nothing yet, but it is remembered: the next 60 makes 120 and brings
        // the one step from 90 to 100.
        QCOMPARE(m_control->zoom().percent(), 90);
        wheel(60, Qt::ControlModifier);
        QCOMPARE(m_control->zoom().percent(), 100);
        // Without Ctrl the wheel scrolls, as ever.
        wheel(-120, Qt::NoModifier);
        QCOMPARE(m_control->zoom().percent(), 100);
    }

    void keptZoomIsReadWithinTheBounds_data() {
        QTest::addColumn<QVariant>("kept");
        QTest::addColumn<int>("shown");
        QTest::newRow("a step") << QVariant(150) << 150;
        QTest::newRow("too large") << QVariant(900) << 500;
        QTest::newRow("too small") << QVariant(5) << 25;
        QTest::newRow("not a number") << QVariant(QStringLiteral("large")) << 100;
    }
    void keptZoomIsReadWithinTheBounds() {
        QFETCH(QVariant, kept);
        QFETCH(int, shown);
        const auto key = QStringLiteral("merchant");
        // Written before the control is made, since a new control takes its level from the
        // profile.
        QVERIFY(m_profiles->setPreference(key, QStringLiteral("zoomPercent"), kept));
        auto control = makeControl(*m_profiles);
        QVERIFY(control);
        QCOMPARE(control->zoom().percent(), shown);
        QCOMPARE(pageOf(*control)->zoomFactor(), shown / 100.0);
        QCoro::waitFor(control->dispose());
        // Puts the shared profile back to 100, so the odd value does not reach controls made
        // later.
        QVERIFY(m_profiles->setPreference(key, QStringLiteral("zoomPercent"), 100));
    }

    void zoomIsKeptForTheProfileAcrossRuns() {
        QVERIFY(load("/fruit"));
        m_control->trigger(PageAction::ZoomReset);
        m_control->trigger(PageAction::ZoomIn);
        m_control->trigger(PageAction::ZoomIn);
        QCOMPARE(m_control->zoom().percent(), 125);

        // The next run: a new owner of the same folders, a new control.
        QCoro::waitFor(m_control->dispose());
        // The old store may go only when the profile is out of use, and it has to be gone before
        // the new one opens the same folders.
        QTRY_VERIFY(!m_profiles->isInUse(QStringLiteral("merchant")));
        m_control.reset();
        m_profiles.reset();
        m_profiles = std::make_unique<WebProfiles>(storageRoot(), cacheRoot());
        m_control = makeControl(*m_profiles);
        QVERIFY(m_control);
        // The kept level is there before any page has been loaded in the new control.
        QCOMPARE(m_control->zoom().percent(), 125);
        QVERIFY(load("/fruit"));
        QCOMPARE(page()->zoomFactor(), 1.25);
        QTRY_COMPARE(devicePixelPercent(page()), 125);

        // And its pop-ups open at the level.
        QPointer<QWidget> popup = openReceiptPopup();
        QVERIFY(popup);
        auto* popupPage = popupPageOf(popup);
        // The pop-up has a page of its own, so its layout is measured separately from the main
        // page's.
        QTRY_COMPARE(devicePixelPercent(popupPage), 125);
        popup->close();
        QTRY_VERIFY(!popup);
        // The level is kept in the profile, so it is reset here for whatever runs next.
        m_control->trigger(PageAction::ZoomReset);
    }
};

MD_BROWSER_TEST_MAIN(TestPageTools)
#include "tst_pagetools.moc"
