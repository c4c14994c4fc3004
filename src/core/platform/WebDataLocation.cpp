#include "WebDataLocation.h"

#include "core/Controllers/DashboardAddress.h"
#include "core/Diagnostics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>

namespace webdata {

namespace {

constexpr qsizetype hashKeySize = 32;
const QString profilesFolder = QStringLiteral("WebProfiles");
constexpr auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
const QString provisionalPrefix = QStringLiteral("pending-");
const QString bindingsFile = QStringLiteral("bound-folders.json");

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

QString bindingsPath(const QString& storageRoot) {
    return QDir(storageRoot).filePath(bindingsFile);
}

// By storage root, read once: the profiles' folders are looked up far more often than bound.
QJsonObject& bindings(const QString& storageRoot) {
    static QHash<QString, QJsonObject> known;
    const auto root = QDir(storageRoot).absolutePath();
    auto found = known.find(root);
    // A damaged file binds nothing: the folders it named are deleted at the next start.
    if (found == known.end())
        found = known.insert(root, readObjectFile(bindingsPath(root)));
    return *found;
}

bool writeBindings(const QString& storageRoot) {
    const auto& current = bindings(storageRoot);
    if (current.isEmpty())
        return !QFile::exists(bindingsPath(storageRoot)) || QFile::remove(bindingsPath(storageRoot));
    if (!makePrivateFolder(storageRoot))
        return false;
    QSaveFile file(bindingsPath(storageRoot));
    const auto text = QJsonDocument(current).toJson(QJsonDocument::Compact);
    return file.open(QIODevice::WriteOnly) && file.setPermissions(ownerOnly) &&
           file.write(text) == text.size() && file.commit();
}

} // namespace

QString provisionalStorageKey() {
    // As long as a key's name, for the engine's deep paths under Windows' path limit.
    QByteArray random(12, Qt::Uninitialized);
    QRandomGenerator::system()->generate(random.begin(), random.end());
    return provisionalPrefix + QString::fromLatin1(random.toHex());
}

bool isProvisionalStorageKey(const QString& storageKey) {
    return storageKey.startsWith(provisionalPrefix);
}

QString folderNameFor(const QString& storageRoot, const QString& storageKey) {
    const auto bound = bindings(storageRoot).value(storageKey).toString();
    return bound.isEmpty() ? storageKey : bound;
}

bool bindFolders(const QString& storageRoot, const QString& storageKey, const QString& folderName) {
    bindings(storageRoot).insert(storageKey, folderName);
    if (writeBindings(storageRoot))
        return true;
    bindings(storageRoot).remove(storageKey);
    return false;
}

void unbindFolders(const QString& storageRoot, const QString& storageKey) {
    if (!bindings(storageRoot).contains(storageKey))
        return;
    bindings(storageRoot).remove(storageKey);
    if (!writeBindings(storageRoot))
        diagnosticLine(QStringLiteral("Could not update which web data folders belong to which profile"));
}

void settleProvisionalFolders(const QString& storageRoot, const QString& cacheRoot) {
    auto& bound = bindings(storageRoot);
    QSet<QString> kept;
    for (auto binding = bound.begin(); binding != bound.end();) {
        const auto key = binding.key();
        const auto name = binding.value().toString();
        // Both roots' folders or neither: a profile's cookies are never parted from it.
        const auto rename = [&](const QString& root, const QString& from, const QString& to) {
            QDir dir(root);
            return !dir.exists(from) || (!dir.exists(to) && dir.rename(from, to));
        };
        bool renamed = isProvisionalStorageKey(name) && rename(storageRoot, name, key);
        if (renamed && !rename(cacheRoot, name, key)) {
            rename(storageRoot, key, name);
            renamed = false;
        }
        if (renamed) {
            binding = bound.erase(binding);
        } else {
            // Still found by the binding; renamed at a later start.
            kept.insert(name);
            ++binding;
        }
    }
    if (!writeBindings(storageRoot))
        diagnosticLine(QStringLiteral("Could not update which web data folders belong to which profile"));
    for (const auto& root : {storageRoot, cacheRoot}) {
        const QDir dir(root);
        for (const auto& name : dir.entryList({provisionalPrefix + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot))
            if (!kept.contains(name) && !QDir(dir.filePath(name)).removeRecursively())
                diagnosticLine(
                    QStringLiteral("Could not delete the web data of a sign-in that did not finish"));
    }
}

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

QJsonObject readObjectFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

QString preferencesFileFor(const QString& storageRoot, const QString& storageKey) {
    // By the key's own name, which a provisional folder bound to the key does not change.
    return folderFor(storageRoot, storageKey) + QStringLiteral(".preferences.json");
}

bool makePrivateFolder(const QString& folder) {
    if (!QDir().mkpath(folder))
        return false;
    // The folder alone: what holds it may be shared (the system's temporary folder).
    return QFile::setPermissions(folder, ownerOnly | QFileDevice::ExeOwner);
}

} // namespace webdata
