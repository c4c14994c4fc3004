#include "WebProfiles.h"

#include "core/Diagnostics.h"
#include "core/platform/WebDataLocation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include <utility>

namespace {

void applyPolicy(QWebEngineProfile& profile) {
    profile.setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    profile.setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    auto* settings = profile.settings();
    // A page opens a window only from the merchant's click.
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    // An address of a scheme the engine does not know is never handed to the system, where
    // a registered protocol may start a program.
    settings->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    // The engine never asks the permission hook about reading the clipboard; with these
    // off, a page's read is refused.
    settings->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
}

// Where a folder goes before it is deleted, beside the profiles' own.
QString trashOf(const QString& root) {
    return QDir(root).filePath(QStringLiteral("Deleted"));
}

// The engine goes on writing to a profile's files for a moment after the profile has gone,
// some by name: moved aside first, the folder is free for a fresh profile at once, and no
// late write brings it back.
bool moveAside(const QString& folder) {
    QDir dir(folder);
    if (!dir.exists())
        return true;
    const auto root = QFileInfo(dir.absolutePath()).absolutePath();
    if (!QDir().mkpath(trashOf(root)))
        return false;
    const auto target =
        QDir(trashOf(root)).filePath(dir.dirName() + u'-' + QUuid::createUuid().toString(QUuid::Id128));
    return QDir().rename(dir.absolutePath(), target);
}

bool emptyTrash(const QString& root) {
    QDir trash(trashOf(root));
    return !trash.exists() || trash.removeRecursively();
}

// Before profiles of their own, every merchant's web data lived together in this folder.
void deleteSharedWebData() {
    const QDir shared(QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                          .filePath(QStringLiteral("web")));
    if (shared.exists() && !QDir(shared).removeRecursively())
        diagnosticLine(QStringLiteral("Could not delete all of the web data that profiles used to share"));
}

} // namespace

WebProfiles::WebProfiles(QString storageRoot, QString cacheRoot, QObject* parent)
    : QObject(parent)
    , m_storageRoot(std::move(storageRoot))
    , m_cacheRoot(std::move(cacheRoot)) {
    // What an earlier run could not finish deleting.
    emptyTrash(m_storageRoot);
    emptyTrash(m_cacheRoot);
    m_sweeper.setInterval(std::chrono::milliseconds(500));
    connect(&m_sweeper, &QTimer::timeout, this, &WebProfiles::sweep);
}

WebProfiles::~WebProfiles() {
    for (const auto& entry : std::as_const(m_entries))
        delete entry.profile;
}

WebProfiles& WebProfiles::standard() {
    static QPointer<WebProfiles> owner;
    if (!owner) {
        deleteSharedWebData();
        // A child of the application: it goes after the last page, which the controls
        // release when the application is about to quit.
        owner = new WebProfiles(webdata::defaultStorageRoot(), webdata::defaultCacheRoot(),
                                QCoreApplication::instance());
    }
    return *owner;
}

WebProfiles& WebProfiles::over(const QString& storageRoot, const QString& cacheRoot) {
    static QHash<QPair<QString, QString>, QPointer<WebProfiles>> owners;
    auto& owner = owners[{QDir(storageRoot).absolutePath(), QDir(cacheRoot).absolutePath()}];
    if (!owner)
        owner = new WebProfiles(storageRoot, cacheRoot, QCoreApplication::instance());
    return *owner;
}

QString WebProfiles::storageFolder(const QString& storageKey) const {
    return webdata::folderFor(m_storageRoot, storageKey);
}

QString WebProfiles::cacheFolder(const QString& storageKey) const {
    return webdata::folderFor(m_cacheRoot, storageKey);
}

QWebEngineProfile* WebProfiles::profile(const QString& storageKey, QString* failure) {
    auto& entry = m_entries[storageKey];
    if (entry.profile)
        return entry.profile;
    // A fresh profile never starts on the files of the one that went before it; its folders
    // are its own from now on.
    for (const auto& folder : m_leftovers.values(storageKey))
        moveAside(folder);
    m_leftovers.remove(storageKey);
    // The user's alone: other accounts on the computer never read a merchant's cookies.
    for (const auto& [root, folder] : {std::pair{m_storageRoot, storageFolder(storageKey)},
                                       std::pair{m_cacheRoot, cacheFolder(storageKey)}}) {
        if (!webdata::makePrivateFolder(root) || !webdata::makePrivateFolder(folder)) {
            if (failure)
                *failure = QStringLiteral("Cannot create the folder for web data: %1").arg(folder);
            return nullptr;
        }
    }
    // Named after its key: the engine keeps profiles of one name together.
    entry.profile =
        new QWebEngineProfile(storageKey.isEmpty() ? QStringLiteral("default") : storageKey, this);
    entry.profile->setPersistentStoragePath(storageFolder(storageKey));
    entry.profile->setCachePath(cacheFolder(storageKey));
    applyPolicy(*entry.profile);
    return entry.profile;
}

void WebProfiles::addUser(const QString& storageKey, QObject* user) {
    m_entries[storageKey].users.insert(user);
    connect(user, &QObject::destroyed, this, [this, storageKey, user] {
        auto found = m_entries.find(storageKey);
        if (found == m_entries.end() || !found->users.remove(user) || !found->users.isEmpty())
            return;
        // Not within the page's destructor: the profile may go now.
        if (found->pending != Pending::Nothing)
            QTimer::singleShot(0, this, [this, storageKey] { settle(storageKey); });
    });
}

bool WebProfiles::isInUse(const QString& storageKey) const {
    const auto found = m_entries.constFind(storageKey);
    return found != m_entries.cend() && !found->users.isEmpty();
}

void WebProfiles::clearCookiesAndStorage(const QString& storageKey) {
    auto& entry = m_entries[storageKey];
    if (entry.profile)
        entry.profile->cookieStore()->deleteAllCookies();
    ask(storageKey, Pending::ClearStorage);
}

void WebProfiles::removeData(const QString& storageKey) {
    ask(storageKey, Pending::RemoveAll);
}

void WebProfiles::ask(const QString& storageKey, Pending what) {
    auto& entry = m_entries[storageKey];
    entry.pending = std::max(entry.pending, what);
    if (entry.users.isEmpty())
        settle(storageKey);
}

void WebProfiles::settle(const QString& storageKey) {
    auto found = m_entries.find(storageKey);
    if (found == m_entries.end() || !found->users.isEmpty() || found->pending == Pending::Nothing)
        return;
    const auto pending = found->pending;
    // The engine lets go of the profile's files once the profile has gone; a later use makes
    // a fresh profile over a fresh folder.
    delete found->profile;
    m_entries.erase(found);
    m_leftovers.insert(storageKey, storageFolder(storageKey));
    if (pending == Pending::RemoveAll) {
        m_leftovers.insert(storageKey, cacheFolder(storageKey));
        m_preferences.remove(storageKey);
        QFile::remove(preferencesFile(storageKey));
    }
    // Swept now, and a few times more for what the engine writes late: its HTTP cache
    // writes its index as it closes, making the folders again where they are missing.
    constexpr int sweeps = 20;
    m_sweepsLeft = sweeps;
    sweep();
    m_sweeper.start();
    emit settled(storageKey);
}

void WebProfiles::sweep() {
    bool clean = true;
    for (const auto& folder : std::as_const(m_leftovers))
        clean = moveAside(folder) && clean;
    clean = emptyTrash(m_storageRoot) && clean;
    clean = emptyTrash(m_cacheRoot) && clean;
    if (--m_sweepsLeft > 0)
        return;
    m_sweeper.stop();
    m_leftovers.clear();
    if (!clean)
        diagnosticLine(QStringLiteral("Could not delete all of a profile's web data"));
}

QString WebProfiles::preferencesFile(const QString& storageKey) const {
    // Beside the key's folder, not in it: a Logout sets the folder aside.
    return storageFolder(storageKey) + QStringLiteral(".preferences.json");
}

const QJsonObject& WebProfiles::preferencesOf(const QString& storageKey) const {
    auto found = m_preferences.find(storageKey);
    if (found == m_preferences.end()) {
        QFile file(preferencesFile(storageKey));
        QJsonObject read;
        // A missing or damaged file is the defaults.
        if (file.open(QIODevice::ReadOnly))
            read = QJsonDocument::fromJson(file.readAll()).object();
        found = m_preferences.insert(storageKey, read);
    }
    return *found;
}

QVariant WebProfiles::preference(const QString& storageKey, const QString& name,
                                 const QVariant& fallback) const {
    const auto value = preferencesOf(storageKey).value(name);
    return value.isUndefined() || value.isNull() ? fallback : value.toVariant();
}

bool WebProfiles::setPreference(const QString& storageKey, const QString& name, const QVariant& value) {
    auto preferences = preferencesOf(storageKey);
    preferences.insert(name, QJsonValue::fromVariant(value));
    m_preferences.insert(storageKey, preferences);
    webdata::makePrivateFolder(m_storageRoot);
    QSaveFile file(preferencesFile(storageKey));
    const bool opened = file.open(QIODevice::WriteOnly);
    if (opened)
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    if (!opened || file.write(QJsonDocument(preferences).toJson(QJsonDocument::Compact)) < 0 ||
        !file.commit()) {
        diagnosticLine(
            QStringLiteral("Could not save a setting of the web profile: %1").arg(file.errorString()));
        return false;
    }
    return true;
}
