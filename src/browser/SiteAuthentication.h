#pragma once

#include "core/platform/NetworkCredentials.h"

#include <QDialog>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QSslCertificate>
#include <QWebEngineClientCertificateSelection>

class QAuthenticator;
class QTreeWidget;
class QWebEnginePage;

// Answers what a page's network asks of the merchant: a proxy's or a site's user name and
// password (Basic, Digest, and NTLM or Negotiate where the engine does them) through the
// app's credentials question, and a site's request for a client certificate through a
// chooser of the certificates the system offers. One per page, its child.
class SiteAuthentication : public QObject {
    Q_OBJECT
public:
    static SiteAuthentication* follow(QWebEnginePage* page);
    static SiteAuthentication* of(const QWebEnginePage* page);

    // The host asked for a client certificate and the page went on without one.
    bool wentWithoutCertificate(const QString& host) const { return m_withoutCertificate.contains(host); }

    // The certificate chosen for each host ("host:port"), kept until the app quits.
    static QHash<QString, QSslCertificate>& chosenCertificates();

private:
    explicit SiteAuthentication(QWebEnginePage* page);
    void answerSite(const QUrl& url, QAuthenticator* authenticator);
    void answerProxy(const QString& proxyHost, QAuthenticator* authenticator);
    // The engine waits for the answer: the question runs in a local event loop.
    void answer(CredentialsQuestion question, const QString& key, QAuthenticator* authenticator);
    void chooseCertificate(QWebEngineClientCertificateSelection selection);

    QWebEnginePage* m_page;
    // What this page's engine was last given for each key: asked again, it was refused.
    QHash<QString, NetworkLogin> m_offered;
    QSet<QString> m_withoutCertificate;
};

// The client certificates a site may be given: subject, issuer and expiry of each, "Choose"
// and "Cancel". A window of its own.
class ClientCertificateChooser : public QDialog {
    Q_OBJECT
public:
    ClientCertificateChooser(const QString& host, const QList<QSslCertificate>& certificates,
                             QWidget* parent = nullptr);

    QTreeWidget* list() const { return m_list; }
    // The one chosen once accepted.
    std::optional<QSslCertificate> chosen() const;

private:
    QList<QSslCertificate> m_certificates;
    QTreeWidget* m_list;
};
