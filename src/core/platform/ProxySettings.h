#pragma once

#include <QNetworkProxy>
#include <QString>
#include <QUrl>

// The computer's proxy settings, for both network stacks. Qt Network asks the system for
// every request (on Windows the user's settings with automatic configuration, PAC and WPAD;
// elsewhere libproxy or the http_proxy, https_proxy and no_proxy variables), and the
// browser engine follows Qt Network's choice, so a change of the settings counts from the
// next request on.
namespace proxysettings {

// Call once, before the first request and before the browser engine starts.
void followSystem();

// The proxy the system names for a request to url: the first one it offers, or a
// NoProxy entry for a direct connection.
QNetworkProxy proxyFor(const QUrl& url);

// "proxy.example:3128", or "no proxy": for diagnostics, never with a user or password.
QString describe(const QNetworkProxy& proxy);

// The key under which a proxy's credentials are known: its host, in lower case.
QString credentialKey(const QString& proxyHost);

} // namespace proxysettings
