#include "BrowserFixture.h"
#include "BrowserTestMain.h"
#include "ControlParts.h"
// Sites that ask who the merchant is, in the real browser engine: a page behind Basic
// authentication answered through the credentials question, a site that asks for a client
// certificate answered through the chooser, and the dashboard, its pop-up and a download
// behind a proxy of the system's that asks for a password (a real squid on loopback).
#include "PageScript.h"
#include "SquidProxy.h"
#include "TestSupport.h"
#include "browser/PageNotice.h"
#include "browser/PageRecovery.h"
#include "browser/PopupWindows.h"
#include "browser/SiteAuthentication.h"
#include "browser/WebEngineControl.h"
#include "browser/downloads/DownloadJob.h"
#include "browser/downloads/DownloadsStrip.h"
#include "core/platform/NetworkCredentials.h"
#include "core/platform/ProxySettings.h"
#include "ui/Components/CredentialsDialog.h"
#include "webcontrol/SaveLocation.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWebEngineClientCertificateStore>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <httplib.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <mutex>
#include <thread>

using namespace testsupport;

namespace {

constexpr int engineTimeout = 20000;
// The proxy's one login; the password beyond ASCII, as the engine sends it (UTF-8).
const QString proxyUser = QStringLiteral("shop");
const QString proxyPassword = QStringLiteral("Gr\u00fc\u00dfe \u20ac \u043f\u0430\u0440\u043e\u043b\u044c");
// A name that only the proxy resolves: a page at it came through the proxy.
const QString proxyOnlyHost = QStringLiteral("shop.test");
const std::string tlsDir = MD_TEST_DATA_DIR "/tls/";

// An httplib server on a thread of its own.
class Site {
public:
    explicit Site(std::unique_ptr<httplib::Server> server)
        : m_server(std::move(server)) {
        m_server->set_keep_alive_max_count(1);
        m_server->set_keep_alive_timeout(1);
        m_port = m_server->bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server->listen_after_bind(); });
        while (!m_server->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Site() {
        m_server->stop();
        m_thread.join();
    }
    QString url(const char* scheme, const QString& path,
                const QString& host = QStringLiteral("127.0.0.1")) const {
        return QStringLiteral("%1://%2:%3%4").arg(scheme, host).arg(m_port).arg(path);
    }
    httplib::Server& server() { return *m_server; }

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
};

template <typename Dialog> Dialog* shownDialog() {
    for (auto* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<Dialog*>(widget); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

} // namespace

class TestSiteAuth : public QObject {
    Q_OBJECT
    // The system's proxy for the whole run: the engine reads it once, at its start. Pages at
    // 127.0.0.1 go direct, as the engine takes loopback through no proxy.
    std::unique_ptr<SquidProxy> m_squid;
    std::unique_ptr<TestServices> m_services;
    BrowserFixture m_browser;
    WebEngineControl* control() const { return m_browser.control(); }

    bool load(const QString& url) { return !QCoro::waitFor(control()->loadUrl(url)).has_value(); }

    // The engine waits for the login inside its signal, so the merchant answers from the
    // event loop that the question runs, not from the test's own line.
    struct Answerer {
        QList<std::pair<QString, QString>> logins;
        QStringList questions; // each question's text, and " / reason" when it had one
        QTimer timer;
        void start() {
            QObject::connect(&timer, &QTimer::timeout, [this] {
                auto* dialog = shownDialog<CredentialsDialog>();
                if (!dialog || logins.isEmpty() || dialog->property("answered").toBool())
                    return;
                dialog->setProperty("answered", true);
                auto* reason = dialog->findChild<QLabel*>("reason");
                questions.append(dialog->findChild<QLabel*>("question")->text() +
                                 (reason ? QStringLiteral(" / ") + reason->text() : QString()) +
                                 (dialog->rememberBox() ? QStringLiteral(" / Remember") : QString()));
                const auto [user, password] = logins.takeFirst();
                dialog->userField()->setText(user);
                dialog->passwordField()->setText(password);
                dialog->signInButton()->click();
            });
            timer.start(50);
        }
    };

private slots:
    void initTestCase() {
        m_squid = std::make_unique<SquidProxy>(QStringList{proxyOnlyHost}, proxyUser, proxyPassword);
        QVERIFY2(m_squid->failure().isEmpty(), qPrintable(m_squid->failure()));
        qputenv("http_proxy", m_squid->proxyUrl().toUtf8());
        qputenv("https_proxy", m_squid->proxyUrl().toUtf8());
        qunsetenv("no_proxy");
        proxysettings::followSystem();
    }
    void cleanupTestCase() {
        qunsetenv("http_proxy");
        qunsetenv("https_proxy");
        m_squid.reset();
    }

    void init() {
        m_services = std::make_unique<TestServices>();
        NetworkCredentials::instance().setPrompt(&CredentialsDialog::ask);
        QVERIFY(m_browser.start());
    }
    void cleanup() {
        m_browser.stop();
        NetworkCredentials::instance().setPrompt({});
        NetworkCredentials::instance().forgetRun();
        m_services.reset();
    }

    // The dashboard page, its pop-up and a download, all through the proxy after one answer
    // to the question; the site sees nothing but the proxy.
    void dashboardPopupAndDownloadGoThroughTheProxy() {
        const std::string report = "Order,Total\r\n#1042,84.10\r\n";
        std::vector<std::string> seen; // each request's path, and whether the proxy sent it
        std::mutex seenMutex;
        auto server = std::make_unique<httplib::Server>();
        server->set_logger([&](const httplib::Request& request, const httplib::Response&) {
            std::lock_guard lock(seenMutex);
            seen.push_back(request.path + (request.has_header("Via") ? " via proxy" : " direct"));
        });
        server->Get("/dashboard", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(R"html(<title>Dashboard</title><body style="margin:0">
<button id="open" style="position:fixed;left:0;top:0;width:300px;height:100px"
  onclick="window.open('/receipt', '_blank', 'width=400,height=300')">open</button>
<a id="report" href="/report.csv" style="position:fixed;left:0;top:150px">report</a>)html",
                                 "text/html");
        });
        server->Get("/receipt", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("<title>receipt</title><p>Order #1042</p>", "text/html");
        });
        server->Get("/report.csv", [&report](const httplib::Request&, httplib::Response& response) {
            response.set_header("Content-Disposition", "attachment; filename=\"report.csv\"");
            response.set_content(report, "text/csv");
        });
        Site site(std::move(server));
        AppServices::instance().settings.dashboardBaseUrl = site.url("http", {}, proxyOnlyHost);
        // A control for that dashboard: its pages take their own addresses from it.
        QVERIFY(m_browser.start());
        QTemporaryDir saveFolder;
        const auto savedPath = QDir(saveFolder.path()).filePath(QStringLiteral("report.csv"));
        setSaveLocationAsker([&savedPath](QWidget*, const SaveQuestion&) { return savedPath; });

        Answerer merchant;
        merchant.logins = {{proxyUser, proxyPassword}};
        merchant.start();
        QVERIFY(load(site.url("http", "/dashboard", proxyOnlyHost)));
        QTRY_COMPARE_WITH_TIMEOUT(pageOf(*control())->title(), QStringLiteral("Dashboard"), engineTimeout);

        QVERIFY(clickElement(webViewOf(*control()), pageOf(*control()), QStringLiteral("open")));
        QTRY_COMPARE_WITH_TIMEOUT(control()->popups().windows().size(), 1, engineTimeout);
        auto* popupPage = popupPageOf(control()->popups().windows().first());
        QTRY_COMPARE_WITH_TIMEOUT(popupPage->title(), QStringLiteral("receipt"), engineTimeout);

        QVERIFY(clickElement(webViewOf(*control()), pageOf(*control()), QStringLiteral("report")));
        QTRY_VERIFY_WITH_TIMEOUT(
            downloadsStripOf(*control()) && !downloadsStripOf(*control())->rows().isEmpty(), engineTimeout);
        auto* download = downloadsStripOf(*control())->rows().first();
        QTRY_COMPARE_WITH_TIMEOUT(download->job()->state(), DownloadJob::State::Completed, engineTimeout);
        QFile saved(savedPath);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray::fromStdString(report));
        setSaveLocationAsker({});

        // One question for the proxy, however many requests.
        QCOMPARE(
            merchant.questions,
            QStringList{QStringLiteral("The proxy 127.0.0.1 asks for a user name and password. / Remember")});
        // Every request came through the proxy, signed in, and none straight to the site.
        {
            std::lock_guard lock(seenMutex);
            for (const char* path : {"/dashboard", "/receipt", "/report.csv"})
                QVERIFY2(std::count(seen.begin(), seen.end(), std::string(path) + " via proxy") > 0, path);
            for (const auto& request : seen)
                QVERIFY2(request.ends_with(" via proxy"), request.c_str());
        }
        // And the proxy's log has each, with the user that signed in.
        for (const char* path : {"/dashboard", "/receipt", "/report.csv"})
            QTRY_VERIFY2(!m_squid->accessLog()
                              .filter(QStringLiteral(" ") + proxyUser + QStringLiteral(" "))
                              .filter(site.url("http", QString::fromLatin1(path), proxyOnlyHost))
                              .isEmpty(),
                         path);
    }

    void basicAuthenticationAsksForTheHostAndAgainWhenRefused() {
        auto server = std::make_unique<httplib::Server>();
        server->Get("/office", [](const httplib::Request& request, httplib::Response& response) {
            // "clerk:open sesame"
            if (request.get_header_value("Authorization") == "Basic Y2xlcms6b3BlbiBzZXNhbWU=") {
                response.set_content("<title>Back office</title><p>in</p>", "text/html");
                return;
            }
            response.status = 401;
            response.set_header("WWW-Authenticate", "Basic realm=\"Back office\"");
            response.set_content("<title>Refused</title>", "text/html");
        });
        Site site(std::move(server));
        AppServices::instance().settings.dashboardBaseUrl = site.url("http", {});

        Answerer merchant;
        merchant.logins = {{"clerk", "wrong"}, {"clerk", "open sesame"}};
        merchant.start();
        QVERIFY(load(site.url("http", "/office")));
        QTRY_COMPARE_WITH_TIMEOUT(m_browser.page()->title(), QStringLiteral("Back office"), engineTimeout);
        // A site's answer is kept for the run only: no Remember.
        const QString question = QStringLiteral("The site 127.0.0.1 asks for a user name and password.");
        QCOMPARE(merchant.questions,
                 (QStringList{question, question + " / The user name or password was not accepted."}));
    }

    void clientCertificateIsChosenOnceAndMissingOneSaysSo() {
        auto server = std::make_unique<httplib::SSLServer>((tlsDir + "server.pem").c_str(),
                                                           (tlsDir + "server.key").c_str(),
                                                           (tlsDir + "client-ca.pem").c_str());
        // TLS 1.2: there the site refuses a missing certificate inside the handshake. Under 1.3
        // the refusal comes after the client's side of the handshake is over, and the engine
        // sees either it or a closed connection, depending on timing.
        SSL_CTX_set_max_proto_version(server->ssl_context(), TLS1_2_VERSION);
        server->Get("/bank", [](const httplib::Request& request, httplib::Response& response) {
            X509* peer = SSL_get_peer_certificate(request.ssl);
            char name[256] = "none";
            if (peer) {
                X509_NAME_get_text_by_NID(X509_get_subject_name(peer), NID_commonName, name, sizeof name);
                X509_free(peer);
            }
            response.set_content(std::string("<title>") + name + "</title>", "text/html");
        });
        Site site(std::move(server));
        AppServices::instance().settings.dashboardBaseUrl = site.url("https", {});

        // None to offer: the page fails and says why.
        QVERIFY(load(site.url("https", "/bank")));
        QTRY_VERIFY_WITH_TIMEOUT(control()->recovery().notice(), engineTimeout);
        QVERIFY2(
            control()->recovery().notice()->detail().contains("asks for a certificate that identifies you"),
            qPrintable(control()->recovery().notice()->detail()));

        QFile certificateFile(QString::fromStdString(tlsDir + "client.pem"));
        QFile keyFile(QString::fromStdString(tlsDir + "client.key"));
        QVERIFY(certificateFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly));
        const QSslCertificate certificate(&certificateFile);
        const QSslKey key(&keyFile, QSsl::Ec);
        m_browser.page()->profile()->clientCertificateStore()->add(certificate, key);

        // A new control: the engine keeps a refused choice for the page's session.
        QVERIFY(m_browser.start());
        QVERIFY(load(site.url("https", "/bank")));
        ClientCertificateChooser* chooser = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((chooser = shownDialog<ClientCertificateChooser>()), engineTimeout);
        auto* row = chooser->list()->topLevelItem(0);
        QCOMPARE(chooser->list()->topLevelItemCount(), 1);
        QCOMPARE(row->text(0), QStringLiteral("Till 3 of Corner Shop"));
        QCOMPARE(row->text(1), QStringLiteral("Merchant Desk Test Client CA"));
        QCOMPARE(row->text(2), QLocale().toString(certificate.expiryDate().date(), QLocale::ShortFormat));
        QTest::mouseClick(chooser->findChild<QPushButton*>("choose"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m_browser.page()->title(), QStringLiteral("Till 3 of Corner Shop"),
                                  engineTimeout);
        QVERIFY(SiteAuthentication::chosenCertificates().size() == 1);
    }
};

MD_BROWSER_TEST_MAIN(TestSiteAuth)
#include "tst_siteauth.moc"
