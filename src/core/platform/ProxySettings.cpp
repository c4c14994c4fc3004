/*
 * Reduces the system's proxy offers for a URL to one usable entry, and derives a printable text
 * and a credential key from a proxy's host.
 */
#include "ProxySettings.h"

#include <QNetworkProxyFactory>

namespace proxysettings {

void followSystem() {
    QNetworkProxyFactory::setUseSystemConfiguration(true);
}

QNetworkProxy proxyFor(const QUrl& url) {
    const auto offered = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    for (const auto& proxy : offered) {
        // A DefaultProxy entry would mean "ask again", which is what this is.
        if (proxy.type() == QNetworkProxy::HttpProxy || proxy.type() == QNetworkProxy::Socks5Proxy ||
            proxy.type() == QNetworkProxy::HttpCachingProxy || proxy.type() == QNetworkProxy::NoProxy)
            return proxy;
    }
    // Reached when the offers hold other types alone, such as an FTP caching proxy; the caller is
    // then told to connect directly.
    return QNetworkProxy(QNetworkProxy::NoProxy);
}

QString describe(const QNetworkProxy& proxy) {
    if (proxy.type() == QNetworkProxy::NoProxy || proxy.hostName().isEmpty())
        return QStringLiteral("no proxy");
    return QStringLiteral("%1:%2").arg(proxy.hostName()).arg(proxy.port());
}

QString credentialKey(const QString& proxyHost) {
    // The port is left out, so proxies on one host share a key.
    return QStringLiteral("proxy/") + proxyHost.toLower();
}

} // namespace proxysettings
