/*
 * Answers a page's requests for a login or a client certificate. Site and proxy logins share
 * answer(), which tries the login known for this run before it asks, and which holds the engine's
 * signal in a nested event loop because the authenticator must be filled before the signal
 * returns. Certificates need no such wait: the chooser opens and its result is passed on when it
 * closes. Logins offered are remembered per page, while chosen certificates are shared by all
 * pages.
 */
#include "SiteAuthentication.h"

#include "core/Diagnostics.h"
#include "core/platform/ProxySettings.h"

#include <QApplication>
#include <QAuthenticator>
#include <QCoroTask>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "theme/Theme.h"

namespace {

// A missing port is filled in from the scheme, so that both spellings give one key: host "Shop"
// over https without a port and with port 443 both become "shop:443". A choice made for one port
// is not reused for another.
QString hostKey(const QUrl& url) {
    return QStringLiteral("%1:%2")
        .arg(url.host().toLower())
        .arg(url.port(url.scheme() == u"https" ? 443 : 80));
}

QString certificateName(const QStringList& names) {
    return names.isEmpty() ? QStringLiteral("(no name)") : names.join(QStringLiteral(", "));
}

} // namespace

// The object is the page's child and is deleted with it; callers must not delete it.
SiteAuthentication* SiteAuthentication::follow(QWebEnginePage* page) {
    return new SiteAuthentication(page);
}

SiteAuthentication* SiteAuthentication::of(const QWebEnginePage* page) {
    return page ? page->findChild<SiteAuthentication*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// One table for the whole process, held in memory: a certificate chosen in the dashboard also
// serves its pop-ups until the application ends.
QHash<QString, QSslCertificate>& SiteAuthentication::chosenCertificates() {
    static QHash<QString, QSslCertificate> chosen;
    return chosen;
}

SiteAuthentication::SiteAuthentication(QWebEnginePage* page)
    : QObject(page)
    , m_page(page) {
    connect(page, &QWebEnginePage::authenticationRequired, this, &SiteAuthentication::answerSite);
    connect(page, &QWebEnginePage::proxyAuthenticationRequired, this,
            [this](const QUrl&, QAuthenticator* authenticator, const QString& proxyHost) {
                // The page's address is dropped, since the login belongs to the proxy whichever
                // page needed it.
                answerProxy(proxyHost, authenticator);
            });
    connect(page, &QWebEnginePage::selectClientCertificate, this, &SiteAuthentication::chooseCertificate);
}

void SiteAuthentication::answerSite(const QUrl& url, QAuthenticator* authenticator) {
    CredentialsQuestion question;
    question.asker = CredentialsQuestion::Asker::Site;
    question.host = url.host();
    answer(question, NetworkCredentials::siteKey(url.host()), authenticator);
}

void SiteAuthentication::answerProxy(const QString& proxyHost, QAuthenticator* authenticator) {
    CredentialsQuestion question;
    question.asker = CredentialsQuestion::Asker::Proxy;
    question.host = proxyHost;
    question.offersRemember = true;
    answer(question, proxysettings::credentialKey(proxyHost), authenticator);
}

void SiteAuthentication::answer(CredentialsQuestion question, const QString& key,
                                QAuthenticator* authenticator) {
    // Being asked again for a key whose known login this page has already offered means that login
    // was refused. With login A known, the first request gets A silently; a second one passes A to
    // obtain() as refused. If the known login has become B meanwhile, B differs from what was
    // offered and is tried without a question.
    auto& credentials = NetworkCredentials::instance();
    std::optional<NetworkLogin> refused;
    if (const auto known = credentials.known(key)) {
        // The run's answer (perhaps given to the other network stack) goes first, once.
        if (m_offered.value(key) != *known) {
            m_offered.insert(key, *known);
            authenticator->setUser(known->user);
            authenticator->setPassword(known->password);
            return;
        }
        refused = known;
    }
    // The page, and this object with it, may be destroyed while the nested loop runs; after the
    // wait, members and the authenticator are touched only if it still exists.
    QPointer<SiteAuthentication> self(this);
    std::optional<NetworkLogin> login;
    bool answered = false;
    QEventLoop waiting;
    auto asking = credentials.obtain(question, key, refused).then([&](std::optional<NetworkLogin> given) {
        login = given;
        answered = true;
        waiting.quit();
    });
    // If the task finished at once, quit() came before the loop started and would have no effect
    // on it: the loop would then wait for an answer already given.
    if (!answered)
        waiting.exec();
    if (!self)
        return;
    // Forgetting the offer also means that a login still known for this key is tried once more at
    // the next request before the question returns.
    if (!login) {
        // Left empty, the authenticator cancels the request: the page shows the server's
        // refusal, or fails as it would have without the question.
        m_offered.remove(key);
        return;
    }
    // Recorded so that a repeated request with this same login counts as its refusal.
    m_offered.insert(key, *login);
    authenticator->setUser(login->user);
    authenticator->setPassword(login->password);
}

void SiteAuthentication::chooseCertificate(QWebEngineClientCertificateSelection selection) {
    const auto key = hostKey(selection.host());
    const auto offered = selection.certificates();
    if (offered.isEmpty()) {
        diagnosticLine(QStringLiteral("The site %1 asks for a client certificate; this computer offers none")
                           .arg(selection.host().host()));
        // Noted by host without the port, so that a load that then fails can be explained by the
        // missing certificate.
        m_withoutCertificate.insert(selection.host().host());
        selection.selectNone();
        return;
    }
    // The earlier choice counts only while it is among those offered now; if the certificate has
    // gone from the computer, the merchant is asked again.
    if (const auto kept = chosenCertificates().constFind(key);
        kept != chosenCertificates().cend() && offered.contains(*kept)) {
        selection.select(*kept);
        return;
    }
    // A page shown in no view gives null, and the chooser then opens without a parent.
    auto* view = QWebEngineView::forPage(m_page);
    auto* chooser =
        new ClientCertificateChooser(selection.host().host(), offered, view ? view->window() : nullptr);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setWindowModality(Qt::WindowModal);
    // The engine waits for the selection, which may be answered later.
    connect(chooser, &QDialog::finished, this, [this, chooser, selection, key]() mutable {
        // The lambda owns a copy of the selection, which keeps it answerable after
        // chooseCertificate() has returned. Declining is not stored as a choice, so the next
        // request opens the chooser again.
        if (const auto chosen = chooser->chosen()) {
            chosenCertificates().insert(key, *chosen);
            selection.select(*chosen);
        } else {
            m_withoutCertificate.insert(selection.host().host());
            selection.selectNone();
        }
    });
    chooser->open();
}

// Rows are added in the order of m_certificates, and chosen() maps a row back by its index alone;
// sorting the list would return the wrong certificate.
ClientCertificateChooser::ClientCertificateChooser(const QString& host,
                                                   const QList<QSslCertificate>& certificates,
                                                   QWidget* parent)
    : QDialog(parent)
    , m_certificates(certificates)
    , m_list(new QTreeWidget) {
    setObjectName(QStringLiteral("certificateChooser"));
    setWindowTitle(QStringLiteral("Choose a certificate"));
    setAccessibleName(QStringLiteral("Choose a certificate"));
    auto* text =
        new QLabel(QStringLiteral("The site %1 asks for a certificate that identifies you.").arg(host));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setFont(theme::pixelFont(15, true));

    m_list->setObjectName(QStringLiteral("certificates"));
    m_list->setAccessibleName(QStringLiteral("Certificates"));
    m_list->setRootIsDecorated(false);
    m_list->setHeaderLabels(
        {QStringLiteral("Issued to"), QStringLiteral("Issued by"), QStringLiteral("Expires")});
    for (const auto& certificate : certificates) {
        auto* item = new QTreeWidgetItem(
            m_list, {certificateName(certificate.subjectInfo(QSslCertificate::CommonName)),
                     certificateName(certificate.issuerInfo(QSslCertificate::CommonName)),
                     QLocale().toString(certificate.expiryDate().date(), QLocale::ShortFormat)});
        item->setToolTip(0, certificate.subjectDisplayName());
    }
    // With the first row current and Choose as the default button, Enter accepts the first
    // certificate. The caller has already dealt with an empty list.
    m_list->setCurrentItem(m_list->topLevelItem(0));
    m_list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);

    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setAccessibleName(QStringLiteral("Cancel"));
    cancel->setFlat(true);
    cancel->setStyleSheet(theme::textButtonStyle());
    auto* choose = new QPushButton(QStringLiteral("Choose"));
    choose->setObjectName(QStringLiteral("choose"));
    choose->setAccessibleName(QStringLiteral("Choose"));
    choose->setStyleSheet(theme::filledButtonStyle(20));
    choose->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(choose, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(choose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->addWidget(text);
    layout->addWidget(m_list);
    layout->addLayout(buttons);
}

// Usable from a finished() handler, because the dialog sets its result before emitting that
// signal. Cancel, Escape and a list with no current row (index -1) all give no certificate.
std::optional<QSslCertificate> ClientCertificateChooser::chosen() const {
    const int row = m_list->indexOfTopLevelItem(m_list->currentItem());
    if (result() != QDialog::Accepted || row < 0)
        return std::nullopt;
    return m_certificates.at(row);
}
