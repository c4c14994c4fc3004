#include "BrowserFixture.h"
#include "BrowserTestMain.h"
// Sites that ask who the merchant is, in the real browser engine: a page behind Basic
// authentication answered through the credentials question, and a site that asks for a
// client certificate answered through the chooser.
#include "TestSupport.h"
#include "browser/PageNotice.h"
#include "browser/SiteAuthentication.h"
#include "browser/WebEngineControl.h"
#include "core/platform/NetworkCredentials.h"
#include "ui/Components/CredentialsDialog.h"

#include <QApplication>
#include <QCheckBox>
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

#include <httplib.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <thread>

using namespace testsupport;

namespace {

constexpr int engineTimeout = 20000;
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
    QString url(const char* scheme, const QString& path) const {
        return QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(m_port).arg(path);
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
        QTRY_VERIFY_WITH_TIMEOUT(control()->notice(), engineTimeout);
        QVERIFY2(control()->notice()->detail().contains("asks for a certificate that identifies you"),
                 qPrintable(control()->notice()->detail()));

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
