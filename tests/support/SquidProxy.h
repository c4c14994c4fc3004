#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace testsupport {

// A private squid on a free loopback port that asks for a user name and password (Basic,
// through squid's basic_ncsa_auth) and knows a few host names that nothing else resolves,
// each to 127.0.0.1: a client that reaches them went through the proxy. It looks up no
// other name (its resolver is a loopback port where nothing listens) and stops with the
// object.
class SquidProxy {
public:
    // hostNames: the names only the proxy knows. user and password: the one login it takes.
    SquidProxy(const QStringList& hostNames, const QString& user, const QString& password);
    ~SquidProxy();

    // Empty when it runs; otherwise why it does not (squid missing, a bad configuration…).
    QString failure() const { return m_failure; }
    quint16 port() const { return m_port; }
    // The value of http_proxy for a client that uses it.
    QString proxyUrl() const;
    // One line per request it handled, with the user that signed in ("-" for none).
    QStringList accessLog() const;

private:
    QTemporaryDir m_dir;
    QProcess m_squid;
    quint16 m_port = 0;
    QString m_failure;
};

} // namespace testsupport
