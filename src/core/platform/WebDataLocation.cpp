#include "WebDataLocation.h"

#include "core/Controllers/DashboardAddress.h"
#include "core/Diagnostics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>

namespace webdata {

namespace {

constexpr qsizetype hashKeySize = 32;
const QString profilesFolder = QStringLiteral("WebProfiles");
constexpr auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Before the keyed hash, folders were named by a plain hash of the same length; nothing new
// exists when the secret is first made, so every such name is an older version's.
void removeOlderWebData() {
    static const QRegularExpression keyName(QStringLiteral("^[0-9a-f]{32}(\\.preferences\\.json)?$"));
    for (const auto& root : {defaultStorageRoot(), defaultCacheRoot()}) {
        const QDir dir(root);
        for (const auto& entry : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
            if (!keyName.match(entry.fileName()).hasMatch())
                continue;
            const bool removed =
                entry.isDir() ? QDir(entry.filePath()).removeRecursively() : QFile::remove(entry.filePath());
            if (!removed)
                diagnosticLine(QStringLiteral("Could not delete all of the web data an older version kept"));
        }
    }
}

QByteArray madeHashKey(const QString& path) {
    QByteArray key(hashKeySize, Qt::Uninitialized);
    QRandomGenerator::system()->generate(key.begin(), key.end());
    QDir().mkpath(QFileInfo(path).absolutePath());
    // A damaged one goes; the new one is the user's alone before the secret is in it.
    QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnly) || file.write(key) != key.size() ||
        !file.flush()) {
        diagnosticLine(QStringLiteral("Could not keep the web data key: %1; this run's web data will not be "
                                      "found by the next")
                           .arg(file.errorString()));
    }
    QFile::setPermissions(path, ownerOnly);
    removeOlderWebData();
    return key;
}

const QByteArray& hashKey() {
    // One per file for the run: tests move the application's folders.
    static QHash<QString, QByteArray> keys;
    const auto path = hashKeyFile();
    auto found = keys.find(path);
    if (found == keys.end()) {
        QFile file(path);
        QByteArray key;
        if (file.open(QIODevice::ReadOnly))
            key = file.read(hashKeySize + 1);
        if (key.size() != hashKeySize)
            key = madeHashKey(path);
        found = keys.insert(path, key);
    }
    return *found;
}

// Distinct prefixes keep a link's key apart from every link code's. Half a SHA-256 keeps
// the folder names short, for the engine's deep paths under Windows' path limit.
QString hashed(const QString& kind, const QString& text) {
    const auto digest = QMessageAuthenticationCode::hash((kind + u'\n' + text).toUtf8(), hashKey(),
                                                         QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.left(16).toHex());
}

} // namespace

QString storageKeyForLinkCode(const QString& linkCode) {
    return hashed(QStringLiteral("link code"), linkCode);
}

QString storageKeyForLink(const QString& link) {
    // A removal, knowing only the code, finds the code's key again.
    if (const auto code = signInLinkCode(link))
        return storageKeyForLinkCode(*code);
    return hashed(QStringLiteral("link"), link);
}

QString hashKeyFile() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("web-data.key"));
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

bool makePrivateFolder(const QString& folder) {
    if (!QDir().mkpath(folder))
        return false;
    // The folder alone: what holds it may be shared (the system's temporary folder).
    return QFile::setPermissions(folder, ownerOnly | QFileDevice::ExeOwner);
}

} // namespace webdata
