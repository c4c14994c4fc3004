#include "WebDataLocation.h"

#include <QCryptographicHash>
#include <QDir>
#include <QStandardPaths>
#include <QUrl>

namespace webdata {

namespace {

// Distinct prefixes keep a link's key apart from every link code's. Half a SHA-256 keeps
// the folder names short, for the engine's deep paths under Windows' path limit.
QString hashed(const QString& kind, const QString& text) {
    const auto digest = QCryptographicHash::hash((kind + u'\n' + text).toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.left(16).toHex());
}

const QString profilesFolder = QStringLiteral("WebProfiles");

} // namespace

QString storageKeyForLinkCode(const QString& linkCode) {
    return hashed(QStringLiteral("link code"), linkCode);
}

QString storageKeyForLink(const QString& link, const QString& dashboardBaseUrl) {
    const auto signIn = dashboardBaseUrl + QStringLiteral("/desktoplogin?");
    // The code travels percent-encoded in the address; its key is the code's own, which a
    // removal, knowing only the code, finds again.
    if (!dashboardBaseUrl.isEmpty() && link.startsWith(signIn))
        return storageKeyForLinkCode(QUrl::fromPercentEncoding(link.mid(signIn.size()).toUtf8()));
    return hashed(QStringLiteral("link"), link);
}

QString defaultStorageRoot() {
    // Local, never roaming on Windows: web data belongs to this computer.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        .filePath(profilesFolder);
}

QString defaultCacheRoot() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(profilesFolder);
}

QString folderFor(const QString& root, const QString& storageKey) {
    return QDir(root).filePath(storageKey.isEmpty() ? QStringLiteral("default") : storageKey);
}

} // namespace webdata
