#include "WebProfiles.h"

#include "Diagnostics.h"
#include "platform/WebDataLocation.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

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

bool removeFolder(const QString& folder) {
    QDir dir(folder);
    return !dir.exists() || dir.removeRecursively();
}

// Before profiles of their own, every merchant's web data lived together in this folder.
void removeSharedWebData() {
    const QDir shared(
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("web")));
    if (shared.exists() && !QDir(shared).removeRecursively())
        diagnosticLine(QStringLiteral("Could not delete all of the web data that profiles used to share"));
}

} // namespace

WebProfiles::WebProfiles(QString storageRoot, QString cacheRoot, QObject* parent)
    : QObject(parent)
    , m_storageRoot(std::move(storageRoot))
    , m_cacheRoot(std::move(cacheRoot)) {}

WebProfiles::~WebProfiles() {
    for (const auto& entry : std::as_const(m_entries))
        delete entry.profile;
}

WebProfiles& WebProfiles::standard() {
    static QPointer<WebProfiles> owner;
    if (!owner) {
        removeSharedWebData();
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
    for (const auto& folder : {storageFolder(storageKey), cacheFolder(storageKey)}) {
        if (!QDir().mkpath(folder)) {
            if (failure)
                *failure = QStringLiteral("Cannot create the folder for web data: %1").arg(folder);
            return nullptr;
        }
    }
    // Named after its key: the engine keeps profiles of one name together.
    entry.profile = new QWebEngineProfile(storageKey.isEmpty() ? QStringLiteral("default") : storageKey, this);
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
    // The engine closes the profile's files when the profile goes, and a later use makes a
    // fresh profile over a fresh folder.
    delete found->profile;
    m_entries.erase(found);
    bool removed = removeFolder(storageFolder(storageKey));
    if (pending == Pending::RemoveAll)
        removed = removeFolder(cacheFolder(storageKey)) && removed;
    if (!removed)
        diagnosticLine(QStringLiteral("Could not delete all of a profile's web data"));
    emit settled(storageKey);
}
