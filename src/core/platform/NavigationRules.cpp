/*
 * Decides by origin whether an address may be opened, and shortens addresses for diagnostic lines.
 * The constructor turns the settings' strings into a list of origins through originOf, and allows
 * puts each address through the same function, so both sides are compared in one form. refusalOf
 * finds the reason for a refusal and leaves the last word to allows.
 */
#include "NavigationRules.h"

#include "core/AppServices.h"

namespace {

bool isWebScheme(const QString& scheme) {
    return scheme == u"https" || scheme == u"http";
}

} // namespace

NavigationRules::NavigationRules(const QString& dashboardBaseUrl, const QStringList& allowedOrigins) {
    const auto dashboard = originOf(QUrl(dashboardBaseUrl, QUrl::StrictMode));
    // Without a usable base address the list stays empty, whatever allowedOrigins holds, so allows
    // refuses everything.
    if (!dashboard)
        return;
    m_plainHttp = dashboard->scheme == u"http";
    m_origins.append(*dashboard);
    for (const auto& entry : allowedOrigins)
        if (const auto origin = originOf(QUrl(entry.trimmed(), QUrl::StrictMode)))
            m_origins.append(*origin);
}

NavigationRules NavigationRules::fromSettings(const AppSettings& settings) {
    return NavigationRules(settings.dashboardBaseUrl, settings.dashboardAllowedOrigins);
}

NavigationRules NavigationRules::current() {
    return fromSettings(AppServices::instance().settings);
}

std::optional<NavigationRules::Origin> NavigationRules::originOf(const QUrl& address) {
    if (!address.isValid() || !isWebScheme(address.scheme()) || address.host().isEmpty())
        return std::nullopt;
    // The default port is filled in, so an https address without a port and one that writes :443
    // give equal origins, while :8443 gives a different one.
    return Origin{address.scheme(), address.host(), address.port(address.scheme() == u"https" ? 443 : 80)};
}

bool NavigationRules::allows(const QUrl& address) const {
    const auto origin = originOf(address);
    // An http entry of allowedOrigins does get into m_origins; this check is what refuses it while
    // the dashboard is on https.
    if (!origin || (origin->scheme == u"http" && !m_plainHttp))
        return false;
    return m_origins.contains(*origin);
}

std::optional<QString> NavigationRules::refusalOf(const QString& text) const {
    // The kind first: a data or script address need not be a valid web address to be refused.
    const auto scheme = QUrl(text.trimmed()).scheme();
    if (!scheme.isEmpty() && !isWebScheme(scheme))
        return QStringLiteral("Only web addresses can be opened here.");
    const QUrl address(text.trimmed(), QUrl::StrictMode);
    if (!address.isValid() || address.isRelative() || address.host().isEmpty())
        return QStringLiteral("The address is not valid.");
    // allows would refuse this address too; checking here first gives the more exact reason.
    if (address.scheme() == u"http" && !m_plainHttp)
        return QStringLiteral("The address is not secure.");
    if (!allows(address))
        return QStringLiteral("The address is not on the dashboard's site.");
    return std::nullopt;
}

std::optional<QString> firstAddressRefusal(const QString& address) {
    return NavigationRules::current().refusalOf(address);
}

QString addressForDiagnostics(const QUrl& address) {
    if (address.isEmpty())
        return QStringLiteral("(no address)");
    if (address.host().isEmpty())
        return address.scheme().isEmpty() ? QStringLiteral("(not an address)") : address.scheme() + u':';
    return address.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

QString addressForDiagnostics(const QString& address) {
    return addressForDiagnostics(QUrl(address.trimmed()));
}
