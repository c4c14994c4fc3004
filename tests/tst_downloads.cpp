#include "BrowserFixture.h"
#include "BrowserTestMain.h"
#include "ControlParts.h"
#include "PageScript.h"
#include "TestSupport.h"
#include "browser/PopupWindows.h"
#include "browser/WebEngineControl.h"
#include "browser/WebProfiles.h"
#include "browser/downloads/DownloadFileName.h"
#include "browser/downloads/DownloadJob.h"
#include "browser/downloads/DownloadsStrip.h"
#include "browser/downloads/SystemOpener.h"
#include "browser/pagetools/PagePrinter.h"
#include "core/AppServices.h"
#include "core/platform/windows/AttachmentSafety.h"
#include "webcontrol/DesktopNotifications.h"
#include "webcontrol/SaveLocation.h"

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWebEngineView>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace testsupport;

namespace {

const QByteArray csvBytes = "Order,Total\r\n#1042,84.10\r\n#1041,12.00\r\n";
// The smallest file a reader takes for a PDF; its bytes are what matters here.
const QByteArray pdfBytes =
    "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";
constexpr std::size_t slowSize = 256 * 1024;
constexpr std::size_t slowPiece = 16 * 1024;

const char* downloadsPage = R"html(<title>downloads</title><body style="margin:0">
<a id="csv" href="/files/report.csv">csv</a> <a id="pdf" href="/files/invoice.pdf">pdf</a>
<a id="slow" href="/files/slow.bin">slow</a> <a id="slow2" href="/files/slow.bin?second">slow again</a>
<a id="broken" href="/files/broken.bin">broken</a>
<button id="open" style="position:fixed;left:0;top:40px;width:300px;height:100px"
  onclick="window.open('/popup', '_blank', 'width=400,height=300')">open</button>
<button id="named" style="position:fixed;left:0;top:150px;width:300px;height:60px"
  onclick="fetchNamed(window.nextName)">named</button>
<script>function fetchNamed(name) { const a = document.createElement('a');
  a.href = '/files/named?n=' + encodeURIComponent(name); document.body.appendChild(a); a.click(); }</script>)html";

const char* notifyPage = R"html(<title>notify</title><script>
window.outcome = ''; window.clicked = false;
function notify() {
  Notification.requestPermission().then(answer => {
    window.outcome = answer;
    if (answer === 'granted') {
      const n = new Notification('New order', {body: 'Order #1043: $12.50'});
      n.onclick = () => window.clicked = true;
    }
  });
}
</script>)html";

// The dashboard's site and its files: a slow file that sends a first piece, then waits until
// the test lets it go on; a broken one that drops the connection half-way.
class FileSite {
public:
    FileSite() {
        m_server.Get("/files/report.csv", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Disposition", R"(attachment; filename="report.csv")");
            res.set_content(csvBytes.toStdString(), "text/csv");
        });
        m_server.Get("/files/invoice.pdf", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Disposition", R"(attachment; filename="invoice.pdf")");
            res.set_content(pdfBytes.toStdString(), "application/pdf");
        });
        m_server.Get("/files/named", [](const httplib::Request& req, httplib::Response& res) {
            const auto name = QUrl::toPercentEncoding(QString::fromStdString(req.get_param_value("n")));
            res.set_header("Content-Disposition", "attachment; filename*=UTF-8''" + name.toStdString());
            res.set_content("named", "application/octet-stream");
        });
        m_server.Get("/files/slow.bin", [this](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Disposition", R"(attachment; filename="slow.bin")");
            res.set_content_provider(slowSize, "application/octet-stream",
                                     [this](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                         if (offset > 0) {
                                             std::unique_lock lock(m_mutex);
                                             m_gate.wait(lock, [this] { return m_open || m_stopping; });
                                         }
                                         const std::string piece(std::min(length, slowPiece), 's');
                                         return sink.write(piece.data(), piece.size());
                                     });
        });
        m_server.Get("/files/broken.bin", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Disposition", R"(attachment; filename="broken.bin")");
            res.set_content_provider(slowSize, "application/octet-stream",
                                     [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         if (offset > 0)
                                             return false;
                                         const std::string piece(slowPiece, 'b');
                                         return sink.write(piece.data(), piece.size());
                                     });
        });
        // A page of the dashboard framing another site's page, given as "src".
        m_server.Get("/framed", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("<title>framed</title><body style='margin:0'><iframe id='frame' "
                            "style='position:fixed;left:0;top:40px;width:400px;height:300px;border:0' src='" +
                                req.get_param_value("src") + "'></iframe>",
                            "text/html");
        });
        // A framed page that sends itself to a file: at once, or when its button is pressed.
        m_server.Get("/selfdownload", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<script>location.href = '/files/named?n=invoice.exe'</script>", "text/html");
        });
        m_server.Get("/clickdownload", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<body style='margin:0'><button id='go' style='width:100%;height:300px' "
                            "onclick=\"location.href = '/files/named?n=invoice.exe'\">go</button>",
                            "text/html");
        });
        m_server.Get("/downloads", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(downloadsPage, "text/html");
        });
        m_server.Get("/popup", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<title>popup</title><a id='csv' href='/files/report.csv'>csv</a>", "text/html");
        });
        m_server.Get("/notify", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(notifyPage, "text/html");
        });
        m_server.set_keep_alive_max_count(1);
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    ~FileSite() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_gate.notify_all();
        m_server.stop();
        m_thread.join();
    }

    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
    }

    // Whether the slow file goes on past its first piece.
    void openGate(bool open) {
        {
            std::lock_guard lock(m_mutex);
            m_open = open;
        }
        m_gate.notify_all();
    }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::mutex m_mutex;
    std::condition_variable m_gate;
    bool m_open = false;
    bool m_stopping = false;
};

QString jsString(const QString& text) {
    const auto array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class TestDownloads : public QObject {
    Q_OBJECT

    BrowserFixture browser;
    QTemporaryDir saveFolder;
    std::unique_ptr<FileSite> site;
    WebEngineControl* control() const { return browser.control(); }
    QList<SaveQuestion> questions;
    // The file name the dialog answers with; empty: the merchant cancels.
    QString answerName = QStringLiteral("chosen");
    QList<QUrl> opened;
    QList<DesktopNotification> shown;

    QWebEnginePage* page() const { return browser.page(); }

    bool load(const QString& path, const FileSite* from = nullptr) {
        return browser.loadAndWait((from ? from : site.get())->url(path));
    }

    // The merchant's click on the page (a real mouse click), or on a pop-up's.
    void click(const QString& id, QWebEnginePage* on = nullptr, QWidget* view = nullptr) {
        QVERIFY(clickElement(view ? view : control()->view(), on ? on : page(), id));
    }

    // The merchant presses a button whose link brings a file of this name.
    void clickForNamed(const QString& name) {
        evaluate(page(), QStringLiteral("window.nextName = %1").arg(jsString(name)));
        click(QStringLiteral("named"));
    }

    QList<DownloadRow*> rows() const {
        return downloadsStripOf(*control()) ? downloadsStripOf(*control())->rows() : QList<DownloadRow*>();
    }

    QString savePath(const QString& name) const { return QDir(saveFolder.path()).filePath(name); }

    // Everything in the folder, hidden files included.
    QStringList filesSaved() const {
        return QDir(saveFolder.path())
            .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

private slots:
    void initTestCase() {
        site = std::make_unique<FileSite>();
        AppServices::instance().settings.dashboardBaseUrl = site->url({});
        setSaveLocationAsker([this](QWidget*, const SaveQuestion& question) {
            questions.append(question);
            return answerName.isEmpty() ? QString() : savePath(answerName);
        });
        setSystemOpener([this](const QUrl& address) {
            opened.append(address);
            return true;
        });
        setDesktopNotificationShower(
            [this](const DesktopNotification& notification) { shown.append(notification); });
        // A file that runs code is discarded unless a test keeps it.
        setRiskAsker([](QWidget*, const RiskQuestion&) { return false; });
        QVERIFY(browser.start());
        QVERIFY(load("/downloads"));
    }

    void init() {
        // A test that failed half-way may have left another page.
        if (page()->url().path() != QLatin1String("/downloads"))
            QVERIFY(load("/downloads"));
        questions.clear();
        opened.clear();
        shown.clear();
        site->openGate(true);
        for (const auto& name : filesSaved())
            QFile::remove(savePath(name));
    }

    void cleanup() {
        site->openGate(true);
        if (auto* strip = downloadsStripOf(*control())) {
            for (auto* row : strip->rows())
                QTRY_VERIFY(row->isFinished());
            strip->clearFinished();
        }
    }

    void cleanupTestCase() {
        browser.stop();
        site.reset();
        setSaveLocationAsker({});
        setSystemOpener({});
        setDesktopNotificationShower({});
        setRiskAsker({});
    }

    // The one rule for names from a site: downloads and PDFs of a page both take it.
    void safeFileName_data() {
        QTest::addColumn<QString>("serverName");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("refusal");
        const QString hidden = "its real extension is hidden behind spaces or invisible characters";
        const QString reordered = "its name is shown in another order than it is written";
        QTest::newRow("plain") << "report.csv"
                               << "report.csv"
                               << "";
        QTest::newRow("climbs out of the folder") << "../../evil.csv"
                                                  << "evil.csv"
                                                  << "";
        QTest::newRow("both separators") << "a/b\\c"
                                         << "c"
                                         << "";
        QTest::newRow("only a folder") << "folder/"
                                       << "folder"
                                       << "";
        QTest::newRow("device name") << "CON.txt"
                                     << "_CON.txt"
                                     << "";
        QTest::newRow("NUL with an extension") << "NUL.x"
                                               << "_NUL.x"
                                               << "";
        QTest::newRow("COM1 with an extension") << "COM1.x"
                                                << "_COM1.x"
                                                << "";
        QTest::newRow("device name any case, no extension") << "lpt1"
                                                            << "_lpt1"
                                                            << "";
        QTest::newRow("device name with more after it") << "aux.tar.gz"
                                                        << "_aux.tar.gz"
                                                        << "";
        QTest::newRow("device name, trailing space before the dot") << "nul .txt"
                                                                    << "_nul .txt"
                                                                    << "";
        QTest::newRow("device-like but longer") << "CONSOLE.txt"
                                                << "CONSOLE.txt"
                                                << "";
        QTest::newRow("trailing dot and space") << "report. "
                                                << "report"
                                                << "";
        QTest::newRow("trailing dots and spaces") << "report.csv. . ."
                                                  << "report.csv"
                                                  << "";
        QTest::newRow("hidden") << ".bashrc"
                                << "bashrc"
                                << "";
        QTest::newRow("dots only") << ".."
                                   << "download"
                                   << "";
        QTest::newRow("empty") << ""
                               << "download"
                               << "";
        QTest::newRow("reserved characters") << "a<b>c:d\"e|f?g*h.txt"
                                             << "a_b_c_d_e_f_g_h.txt"
                                             << "";
        QTest::newRow("control characters") << QString("line\nbreak\ttab\x7f.txt") << "line break tab.txt"
                                            << "";
        QTest::newRow("em spaces collapse")
            << QString::fromUtf8("two\u2003\u2003words.csv") << "two words.csv"
            << "";
        QTest::newRow("zero width space") << QString::fromUtf8("in\u200Bvoice.csv") << "invoice.csv"
                                          << "";
        QTest::newRow("right-to-left mark") << QString::fromUtf8("invoice\u200F.csv.txt") << "invoice.csv.txt"
                                            << "";
        QTest::newRow("arabic letter mark") << QString::fromUtf8("in\u061Cvoice.csv") << "invoice.csv"
                                            << "";
        QTest::newRow("word joiner") << QString::fromUtf8("in\u2060voice.csv") << "invoice.csv"
                                     << "";
        QTest::newRow("line separator") << QString::fromUtf8("two\u2028lines.csv") << "two lines.csv"
                                        << "";
        QTest::newRow("padded extension") << "invoice.pdf" + QString(40, QChar(0x2003)) + ".exe"
                                          << "invoice.pdf .exe" << hidden;
        QTest::newRow("extension behind a zero width space")
            << QString::fromUtf8("photo.jpg\u200B.exe") << "photo.jpg.exe" << hidden;
        QTest::newRow("invisible character before the only extension")
            << QString::fromUtf8("report\u200B\u200B.csv") << "report.csv"
            << "";
        QTest::newRow("extension behind a right-to-left mark")
            << QString::fromUtf8("photo.jpg\u200F.exe") << "photo.jpg.exe" << hidden;
        QTest::newRow("extension behind plain spaces") << "invoice.pdf      .exe"
                                                       << "invoice.pdf .exe" << hidden;
        QTest::newRow("one plain space hides nothing") << "my report .csv"
                                                       << "my report .csv"
                                                       << "";
        QTest::newRow("reversed extension")
            << QString::fromUtf8("invoice\u202Efdp.exe") << "invoicefdp.exe" << reordered;
        QTest::newRow("unicode kept")
            << QString::fromUtf8("Café ☕.csv") << QString::fromUtf8("Café ☕.csv") << "";
    }

    void safeFileName() {
        QFETCH(QString, serverName);
        QFETCH(QString, expected);
        QFETCH(QString, refusal);
        QCOMPARE(safeDownloadFileName(serverName), expected);
        QCOMPARE(deceptiveFileNameReason(serverName), refusal);
        // A page's title as a PDF keeps the name whole and its slashes as characters.
        if (!serverName.contains(u'/') && !serverName.contains(u'\\') && expected != "download")
            QCOMPARE(PagePrinter::pdfFileName(serverName), expected + ".pdf");
    }

    void longNameIsCutKeepingItsExtension_data() {
        QTest::addColumn<QString>("serverName");
        QTest::newRow("ascii") << QString(400, u'x') + ".csv";
        // Cut by bytes, never within a character.
        QTest::newRow("wide characters") << QString::fromUtf8("€").repeated(150) + ".csv";
        QTest::newRow("surrogate pairs") << QString::fromUtf8("😀").repeated(100) + ".csv";
    }

    void longNameIsCutKeepingItsExtension() {
        QFETCH(QString, serverName);
        const auto name = safeDownloadFileName(serverName);
        QVERIFY(name.endsWith(".csv"));
        QVERIFY(name.toUtf8().size() <= 200);
        QVERIFY(name.size() > 40);
        QCOMPARE(QString::fromUtf8(name.toUtf8()), name);
    }

    void savesUnderTheChosenNameWithTheServersBytes_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("serverName");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("csv") << "csv"
                             << "report.csv" << csvBytes;
        QTest::newRow("pdf") << "pdf"
                             << "invoice.pdf" << pdfBytes;
    }

    void savesUnderTheChosenNameWithTheServersBytes() {
        QFETCH(QString, link);
        QFETCH(QString, serverName);
        QFETCH(QByteArray, bytes);
        answerName = "saved-" + serverName;
        click(link);
        QTRY_COMPARE(rows().size(), 1);
        QCOMPARE(questions.size(), 1);
        // The dialog starts in the Downloads folder with the server's name.
        QCOMPARE(
            questions.first().suggestedPath,
            QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)).filePath(serverName));
        // The dialog names the site that sends the file.
        QCOMPARE(questions.first().title, "Save a file from " + QUrl(site->url({})).authority());
        auto* row = rows().first();
        QTRY_COMPARE(row->job()->state(), DownloadJob::State::Completed);
        QCOMPARE(contents(savePath(answerName)), bytes);
        QCOMPARE(filesSaved(), QStringList{answerName});
        QCOMPARE(row->accessibleName(), "Download " + answerName);
        QCOMPARE(row->nameLabel()->text(), answerName);
        QVERIFY(downloadsStripOf(*control())->isVisible());

        // Open and Show in folder, from the keyboard as well.
        QVERIFY(row->openButton()->isVisible());
        QVERIFY(!row->cancelButton()->isVisible());
        for (auto* button :
             {row->openButton(), row->showInFolderButton(), downloadsStripOf(*control())->closeButton()})
            QVERIFY(button->focusPolicy() & Qt::TabFocus);
        row->openButton()->click();
        row->showInFolderButton()->click();
        QCOMPARE(opened, (QList<QUrl>{QUrl::fromLocalFile(savePath(answerName)),
                                      QUrl::fromLocalFile(saveFolder.path())}));

        // Closing clears the finished row, and the empty strip hides.
        downloadsStripOf(*control())->closeButton()->click();
        QVERIFY(rows().isEmpty());
        QVERIFY(!downloadsStripOf(*control())->isVisible());
    }

    void replacesAFileTheMerchantAgreedToOverwrite() {
        answerName = "report.csv";
        QFile existing(savePath(answerName));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("older and longer contents that must not survive");
        existing.close();
        click("csv");
        QTRY_COMPARE(rows().size(), 1);
        QTRY_COMPARE(rows().first()->job()->state(), DownloadJob::State::Completed);
        QCOMPARE(contents(savePath(answerName)), csvBytes);
        QCOMPARE(filesSaved(), QStringList{answerName});
    }

    void cancelledInTheDialogStartsNothing() {
        answerName.clear();
        click("csv");
        QTRY_COMPARE(questions.size(), 1);
        QVERIFY(rows().isEmpty());
        QVERIFY(!downloadsStripOf(*control()) || !downloadsStripOf(*control())->isVisible());
        // The next download, accepted, is the strip's only one: the cancelled one never came.
        answerName = QStringLiteral("chosen");
        click("csv");
        QTRY_COMPARE(questions.size(), 2);
        QTRY_VERIFY(!rows().isEmpty() && rows().last()->job()->state() == DownloadJob::State::Completed);
        QCOMPARE(rows().size(), 1);
        QCOMPARE(filesSaved(), QStringList{answerName});
    }

    void cancelledMidwayLeavesNothing() {
        answerName = "slow.bin";
        site->openGate(false);
        click("slow");
        QTRY_COMPARE(rows().size(), 1);
        auto* row = rows().first();
        QTRY_VERIFY(row->job()->receivedBytes() > 0);
        QCOMPARE(row->job()->totalBytes(), qint64(slowSize));
        QVERIFY(row->progressBar()->isVisible());
        QVERIFY(row->statusLabel()->text().contains(" of "));
        // Under the chosen name only once complete.
        QVERIFY(!QFile::exists(savePath(answerName)));
        QVERIFY(!filesSaved().isEmpty());

        row->cancelButton()->click();
        QCOMPARE(row->job()->state(), DownloadJob::State::Cancelled);
        site->openGate(true);
        QTRY_COMPARE(filesSaved(), QStringList());
        QCOMPARE(row->statusLabel()->text(), QStringLiteral("Cancelled"));
        QVERIFY(!row->openButton()->isVisible());
        // Nothing comes back once the engine has let go of the file.
        QTest::qWait(1500);
        QCOMPARE(filesSaved(), QStringList());
    }

    void droppedConnectionFailsAndLeavesNothing() {
        answerName = "broken.bin";
        click("broken");
        QTRY_COMPARE(rows().size(), 1);
        auto* row = rows().first();
        QTRY_COMPARE_WITH_TIMEOUT(row->job()->state(), DownloadJob::State::Failed, 10000);
        QVERIFY(row->statusLabel()->text().startsWith("Failed: "));
        // Started again by the engine, still one download.
        QCOMPARE(rows().size(), 1);
        QCOMPARE(questions.size(), 1);
        QTRY_COMPARE(filesSaved(), QStringList());
        QTest::qWait(1500);
        QCOMPARE(filesSaved(), QStringList());
    }

    void unsafeServerNameIsMadeSafeForTheDialog_data() {
        QTest::addColumn<QString>("serverName");
        QTest::newRow("climbs out") << "../../evil.csv";
        QTest::newRow("device name") << "CON.txt";
        QTest::newRow("trailing dot and space") << "report. ";
        QTest::newRow("separators") << "a/b\\c";
        QTest::newRow("control characters") << QString("tab\there.csv");
    }

    void unsafeServerNameIsMadeSafeForTheDialog() {
        QFETCH(QString, serverName);
        answerName.clear();
        clickForNamed(serverName);
        QTRY_COMPARE(questions.size(), 1);
        const QFileInfo suggested(questions.first().suggestedPath);
        QCOMPARE(suggested.absolutePath(),
                 QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)).absolutePath());
        const auto name = suggested.fileName();
        QVERIFY2(!name.isEmpty() && !name.contains('/') && !name.contains('\\'), qPrintable(name));
        QVERIFY2(!name.endsWith('.') && !name.endsWith(' ') && !name.startsWith('.'), qPrintable(name));
        QVERIFY2(!name.section('.', 0, 0).compare("CON", Qt::CaseInsensitive) == 0, qPrintable(name));
        QVERIFY2(std::none_of(name.cbegin(), name.cend(), [](QChar c) { return c.unicode() < 0x20; }),
                 qPrintable(name));
        QCOMPARE(safeDownloadFileName(name), name);
        answerName = QStringLiteral("chosen");
    }

    // A download is the merchant's: from the dashboard's own page, after their click.
    void downloadWithoutTheMerchantsClickIsRefused_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("clickInFrame");
        QTest::addColumn<QString>("reason");
        const QString noClick = "no click or key press of the merchant's came before it";
        const QString frame = "it came from a frame of another site";
        QTest::newRow("script on the dashboard")
            << "/downloads"
            << "document.getElementById('csv').click()" << false << noClick;
        QTest::newRow("script on the dashboard, a moment later")
            << "/downloads"
            << "setTimeout(() => fetchNamed('later.csv'), 50)" << false << noClick;
        QTest::newRow("frame of another site sends itself to a file") << "/selfdownload"
                                                                      << "" << false << frame;
        QTest::newRow("frame of another site, after a click in it") << "/clickdownload"
                                                                    << "" << true << frame;
    }

    void downloadWithoutTheMerchantsClickIsRefused() {
        QFETCH(QString, page);
        QFETCH(QString, script);
        QFETCH(bool, clickInFrame);
        QFETCH(QString, reason);
        FileSite elsewhere;
        DiagnosticCapture diagnostics;
        if (page == "/downloads")
            QVERIFY(load(page));
        else
            QVERIFY(load("/framed?src=" + QString::fromLatin1(QUrl::toPercentEncoding(elsewhere.url(page)))));
        if (!script.isEmpty())
            evaluate(this->page(), script);
        if (clickInFrame) {
            QVERIFY(waitForInput(control()->view(), this->page()));
            QTest::mouseClick(inputTarget(control()->view()), Qt::LeftButton, {}, QPoint(200, 190));
        }
        QTRY_VERIFY_WITH_TIMEOUT(diagnostics.contains("Refused a download of "), 10000);
        QVERIFY2(diagnostics.contains(reason), qPrintable(diagnostics.lines().join('\n')));
        QVERIFY(questions.isEmpty());
        QVERIFY(rows().isEmpty());
        QCOMPARE(filesSaved(), QStringList());
        QVERIFY(load("/downloads"));
    }

    void nameThatHidesItsTypeIsRefused_data() {
        QTest::addColumn<QString>("serverName");
        QTest::addColumn<QString>("reason");
        const QString hidden = "its real extension is hidden behind spaces or invisible characters";
        QTest::newRow("padded with em spaces")
            << "invoice.pdf" + QString(40, QChar(0x2003)) + ".exe" << hidden;
        QTest::newRow("behind a zero width space") << QString::fromUtf8("invoice.pdf\u200B.exe") << hidden;
        QTest::newRow("reversed by an override") << QString::fromUtf8("invoice\u202Efdp.exe")
                                                 << "its name is shown in another order than it is written";
    }

    void nameThatHidesItsTypeIsRefused() {
        QFETCH(QString, serverName);
        QFETCH(QString, reason);
        DiagnosticCapture diagnostics;
        clickForNamed(serverName);
        QTRY_VERIFY(diagnostics.contains("Refused a download of "));
        QVERIFY2(diagnostics.contains(reason), qPrintable(diagnostics.lines().join('\n')));
        QVERIFY(questions.isEmpty());
        QVERIFY(rows().isEmpty());
        QCOMPARE(filesSaved(), QStringList());
    }

    void fileThatRunsCodeIsWarnedAndNeverOpened_data() {
        QTest::addColumn<QString>("serverName");
        QTest::addColumn<bool>("keep");
        QTest::newRow("program, kept") << "setup.exe" << true;
        QTest::newRow("shell link, kept") << "Orders.LNK" << true;
        QTest::newRow("script, kept") << "report.hta" << true;
        QTest::newRow("internet shortcut, kept") << "portal.url" << true;
        QTest::newRow("shell script, kept") << "install.sh" << true;
        QTest::newRow("program, discarded") << "setup.exe" << false;
    }

    void fileThatRunsCodeIsWarnedAndNeverOpened() {
        QFETCH(QString, serverName);
        QFETCH(bool, keep);
        QList<RiskQuestion> warnings;
        auto previous = setRiskAsker([&](QWidget*, const RiskQuestion& question) {
            warnings.append(question);
            return keep;
        });
        auto restore = qScopeGuard([&] { setRiskAsker(previous); });
        answerName = serverName;
        DiagnosticCapture diagnostics;
        clickForNamed(serverName);
        if (!keep) {
            QTRY_VERIFY(diagnostics.contains("Refused a download of "));
            QCOMPARE(warnings.size(), 1);
            QVERIFY(questions.isEmpty());
            QCOMPARE(filesSaved(), QStringList());
            return;
        }
        QTRY_COMPARE(rows().size(), 1);
        QCOMPARE(warnings.size(), 1);
        QCOMPARE(warnings.first().fileName, serverName);
        QCOMPARE(warnings.first().host, QUrl(site->url({})).authority());
        auto* row = rows().first();
        QTRY_COMPARE(row->job()->state(), DownloadJob::State::Completed);
        QVERIFY(row->job()->runsCode());
        QVERIFY(!row->openButton()->isVisible());
        QVERIFY(row->showInFolderButton()->isVisible());
        row->openButton()->click();
        row->showInFolderButton()->click();
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(saveFolder.path())});
    }

    // On Windows the saved file carries the mark the system warns by; its text names where
    // the file came from, an address per line.
    void markOfTheWebNamesTheSender() {
        QCOMPARE(QByteArray::fromStdString(windowsfacts::zoneIdentifier("http://127.0.0.1:8470/orders",
                                                                        "http://127.0.0.1:8470/files/a.exe")),
                 QByteArray("[ZoneTransfer]\r\nZoneId=3\r\nReferrerUrl=http://127.0.0.1:8470/orders\r\n"
                            "HostUrl=http://127.0.0.1:8470/files/a.exe\r\n"));
        QCOMPARE(QByteArray::fromStdString(windowsfacts::zoneIdentifier("http://x/\r\nZoneId=0", "")),
                 QByteArray("[ZoneTransfer]\r\nZoneId=3\r\nReferrerUrl=http://x/ZoneId=0\r\n"));
    }

    void twoAtOnceBothComplete() {
        site->openGate(false);
        answerName = "first.bin";
        click("slow");
        QTRY_COMPARE(rows().size(), 1);
        answerName = "second.bin";
        click("slow2");
        QTRY_COMPARE(rows().size(), 2);
        for (auto* row : rows())
            QTRY_VERIFY(row->job()->receivedBytes() > 0);
        QCOMPARE(rows().at(0)->job()->state(), DownloadJob::State::Running);
        QCOMPARE(rows().at(1)->job()->state(), DownloadJob::State::Running);
        // The strip keeps running rows when cleared.
        downloadsStripOf(*control())->closeButton()->click();
        QCOMPARE(rows().size(), 2);

        site->openGate(true);
        for (auto* row : rows())
            QTRY_COMPARE(row->job()->state(), DownloadJob::State::Completed);
        QCOMPARE(filesSaved(), (QStringList{"first.bin", "second.bin"}));
        QCOMPARE(contents(savePath("first.bin")).size(), qsizetype(slowSize));
        QCOMPARE(contents(savePath("second.bin")), QByteArray(slowSize, 's'));
    }

    void popupDownloadLandsInTheSameStrip() {
        answerName = "from-popup.csv";
        QVERIFY(clickElement(control()->view(), page(), "open"));
        QTRY_COMPARE(control()->popups().windows().size(), 1);
        QPointer<QWidget> popup = control()->popups().windows().first();
        auto* popupPage = popupPageOf(popup);
        QTRY_COMPARE(popupPage->title(), QStringLiteral("popup"));
        click("csv", popupPage, popup);
        QTRY_COMPARE(rows().size(), 1);
        QTRY_COMPARE(rows().first()->job()->state(), DownloadJob::State::Completed);
        QCOMPARE(contents(savePath(answerName)), csvBytes);
        popup->close();
        QTRY_VERIFY(!popup);
    }

    void notificationFromTheDashboardIsShownAndItsClickRaisesTheWindow() {
        QVERIFY(control()->notificationsEnabled());
        QVERIFY(load("/notify"));
        evaluate(page(), "notify()");
        QTRY_COMPARE(evaluate(page(), "window.outcome").toString(), QStringLiteral("granted"));
        QTRY_COMPARE(shown.size(), 1);
        QCOMPARE(shown.first().title, QStringLiteral("New order"));
        QCOMPARE(shown.first().body, QStringLiteral("Order #1043: $12.50"));
        QCOMPARE(shown.first().origin, QUrl(site->url("/")));

        QWidget other;
        other.show();
        other.activateWindow();
        QTRY_VERIFY(other.isActiveWindow());
        shown.first().activate();
        QTRY_VERIFY(control()->view()->window()->isActiveWindow());
        QTRY_VERIFY(evaluate(page(), "window.clicked").toBool());
    }

    void notificationFromAnotherOriginIsRefused() {
        // The same page on another port is another origin.
        FileSite elsewhere;
        QVERIFY(load("/notify", &elsewhere));
        evaluate(page(), "notify()");
        QTRY_COMPARE(evaluate(page(), "window.outcome").toString(), QStringLiteral("denied"));
        evaluate(page(), "new Notification('Sneaky')");
        // A notification of the dashboard's own origin, raised after it, comes alone.
        QVERIFY(load("/notify"));
        evaluate(page(), "notify()");
        QTRY_COMPARE(shown.size(), 1);
        QCOMPARE(shown.first().title, QStringLiteral("New order"));
    }

    void notificationsSwitchedOffAreRefusedAndNotShownAndTheSettingIsKept() {
        // Granted while on, then switched off with the page still open.
        QVERIFY(load("/notify"));
        evaluate(page(), "notify()");
        QTRY_COMPARE(shown.size(), 1);
        control()->setNotificationsEnabled(false);
        QVERIFY(!control()->notificationsEnabled());
        evaluate(page(), "new Notification('After switching off')");
        // A fresh page asks again, and is refused.
        QVERIFY(load("/notify"));
        evaluate(page(), "notify()");
        QTRY_COMPARE(evaluate(page(), "window.outcome").toString(), QStringLiteral("denied"));

        // Another run over the same folders.
        {
            WebProfiles again(browser.dataFolder.path(), QDir(browser.dataFolder.path()).filePath("cache"));
            WebEngineControl next(again);
            QVERIFY(!next.notificationsEnabled());
        }
        // Switched on again, the next notification is the second shown: none came while off.
        control()->setNotificationsEnabled(true);
        QVERIFY(load("/notify"));
        evaluate(page(), "notify()");
        QTRY_COMPARE(shown.size(), 2);
        QCOMPARE(shown.last().title, QStringLiteral("New order"));
    }
};

MD_BROWSER_TEST_MAIN(TestDownloads)
#include "tst_downloads.moc"
