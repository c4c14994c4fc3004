#include "DashboardAddress.h"

#include "core/AppServices.h"

#include <QUrl>

namespace {
const auto signInPath = QStringLiteral("/desktoplogin");

// What RFC 3986 allows in a query besides the unreserved characters, less "&", which would
// start another parameter, and "+", which servers read as a space.
const QByteArray queryAllowed = QByteArrayLiteral("!$'()*,;=:@/?");

int defaultPort(const QUrl& url) {
    return url.scheme() == u"https" ? 443 : 80;
}
} // namespace

QString dashboardSignInPage() {
    return AppServices::instance().settings.dashboardBaseUrl + signInPath;
}

QString dashboardSignInAddress(const QString& linkCode) {
    return dashboardSignInPage() + u'?' +
           QString::fromLatin1(QUrl::toPercentEncoding(linkCode, queryAllowed));
}

bool isDashboardSignInPage(const QString& address) {
    const QUrl base(AppServices::instance().settings.dashboardBaseUrl);
    const QUrl url(address);
    if (!url.isValid() || !base.isValid())
        return false;
    const auto basePath = base.path().endsWith(u'/') ? base.path().chopped(1) : base.path();
    const auto path = url.path();
    // QUrl keeps scheme and host in lower case.
    return url.scheme() == base.scheme() && url.host() == base.host() &&
           url.port(defaultPort(url)) == base.port(defaultPort(base)) &&
           (path == basePath + signInPath || path == basePath + signInPath + u'/');
}

std::optional<QString> signInLinkCode(const QString& address) {
    if (!isDashboardSignInPage(address))
        return std::nullopt;
    const auto query = QUrl(address).query(QUrl::FullyEncoded);
    auto code = query.section(u'&', 0, 0).toLatin1();
    code.replace('+', ' ');
    return QUrl::fromPercentEncoding(code);
}
