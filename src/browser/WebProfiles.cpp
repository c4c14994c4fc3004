#include "WebProfiles.h"

#include "core/Diagnostics.h"
#include "core/platform/SpellingLanguages.h"
#include "core/platform/WebDataLocation.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include <algorithm>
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

const auto spellingPreference = QStringLiteral("spellingLanguages");
const auto wordsPreference = QStringLiteral("dictionaryWords");

// A word as the engine's spell checker takes one into a profile's dictionary: at most 99
// bytes of UTF-8, no white space.
bool isDictionaryWord(const QString& word) {
    constexpr qsizetype longest = 99;
    return !word.isEmpty() && word.toUtf8().size() <= longest &&
           std::none_of(word.cbegin(), word.cend(), [](QChar c) { return c.isSpace(); });
}

// The engine's spell checker reads a profile's own words from this file in the profile's folder
// when the profile starts, and never again while it runs; it writes the file only when its own
// API adds a word, which Qt does not offer. A line with the MD5 of the words ends it: the
// engine sets a file whose checksum does not match aside.
bool writeCustomDictionary(const QString& folder, QStringList words) {
    words.sort();
    words.removeDuplicates();
    QByteArray text;
    for (const auto& word : std::as_const(words))
        text += word.toUtf8() + '\n';
    text += "checksum_v1 = " + QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex();
    QSaveFile file(QDir(folder).filePath(QStringLiteral("Custom Dictionary.txt")));
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit();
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
    , m_cacheRoot(std::move(cacheRoot))
    , m_dictionariesFolder(spelling::dictionariesFolder())
    , m_uiLanguages(QLocale::system().uiLanguages()) {
    // What an earlier run could not finish deleting.
    emptyTrash(m_storageRoot);
    emptyTrash(m_cacheRoot);
    webdata::settleProvisionalFolders(m_storageRoot, m_cacheRoot);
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
    return webdata::folderFor(m_storageRoot, webdata::folderNameFor(m_storageRoot, storageKey));
}

QString WebProfiles::cacheFolder(const QString& storageKey) const {
    return webdata::folderFor(m_cacheRoot, webdata::folderNameFor(m_storageRoot, storageKey));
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
    // Read by the engine's spell checker as the profile starts.
    const auto words = dictionaryWords(storageKey);
    if (!words.isEmpty() && !writeCustomDictionary(storageFolder(storageKey), words))
        diagnosticLine(QStringLiteral("Could not write the words added to the profile's dictionary"));
    // Named after its key: the engine keeps profiles of one name together.
    entry.profile =
        new QWebEngineProfile(storageKey.isEmpty() ? QStringLiteral("default") : storageKey, this);
    entry.profile->setPersistentStoragePath(storageFolder(storageKey));
    entry.profile->setCachePath(cacheFolder(storageKey));
    applyPolicy(*entry.profile);
    applySpelling(storageKey);
    return entry.profile;
}

bool WebProfiles::adopt(const QString& provisionalKey, const QString& storageKey) {
    const auto provisional = m_entries.constFind(provisionalKey);
    if (provisional == m_entries.cend() || !provisional->profile || provisional->pending != Pending::Nothing)
        return false;
    const auto taken = m_entries.constFind(storageKey);
    if (taken != m_entries.cend() &&
        (taken->profile || !taken->users.isEmpty() || taken->pending != Pending::Nothing))
        return false;
    // A returning profile's data stays where it is, and its settings apply from its start.
    if (m_leftovers.contains(storageKey) || QFileInfo::exists(storageFolder(storageKey)) ||
        QFileInfo::exists(cacheFolder(storageKey)) || QFileInfo::exists(preferencesFile(storageKey)))
        return false;
    if (!webdata::bindFolders(m_storageRoot, storageKey,
                              webdata::folderNameFor(m_storageRoot, provisionalKey))) {
        diagnosticLine(QStringLiteral("Could not keep which web data folders belong to a new profile"));
        return false;
    }
    m_entries.insert(storageKey, m_entries.take(provisionalKey));
    for (auto& key : m_userKeys)
        if (key == provisionalKey)
            key = storageKey;
    return true;
}

void WebProfiles::addUser(const QString& storageKey, QObject* user) {
    m_entries[storageKey].users.insert(user);
    m_userKeys.insert(user, storageKey);
    connect(user, &QObject::destroyed, this, [this, user] {
        const auto storageKey = m_userKeys.take(user);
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
        // The key's next profile starts on folders of the key's own name.
        webdata::unbindFolders(m_storageRoot, storageKey);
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
    return webdata::preferencesFileFor(m_storageRoot, storageKey);
}

const QJsonObject& WebProfiles::preferencesOf(const QString& storageKey) const {
    auto found = m_preferences.find(storageKey);
    // A missing or damaged file is the defaults.
    if (found == m_preferences.end())
        found = m_preferences.insert(storageKey, webdata::readObjectFile(preferencesFile(storageKey)));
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

void WebProfiles::setSpellingSources(QString dictionariesFolder, QStringList uiLanguages) {
    m_dictionariesFolder = std::move(dictionariesFolder);
    m_uiLanguages = std::move(uiLanguages);
}

QStringList WebProfiles::shippedLanguages() const {
    return spelling::shippedLanguages(m_dictionariesFolder);
}

QStringList WebProfiles::spellingLanguages(const QString& storageKey) const {
    const auto shipped = shippedLanguages();
    const auto chosen = preferencesOf(storageKey).value(spellingPreference);
    if (chosen.isArray()) {
        QStringList languages;
        for (const auto& language : chosen.toArray())
            if (shipped.contains(language.toString()))
                languages.append(language.toString());
        // Turned off, or a choice that an update still ships some of.
        if (chosen.toArray().isEmpty() || !languages.isEmpty())
            return languages;
    }
    return spelling::languagesForSystem(m_uiLanguages, shipped);
}

void WebProfiles::setSpellingLanguages(const QString& storageKey, const QStringList& languages) {
    setPreference(storageKey, spellingPreference, languages);
    applySpelling(storageKey);
}

void WebProfiles::applySpelling(const QString& storageKey) {
    const auto found = m_entries.constFind(storageKey);
    if (found == m_entries.cend() || !found->profile)
        return;
    const auto languages = spellingLanguages(storageKey);
    // The engine loads the dictionaries as the list changes, and checks the pages' fields
    // again with them.
    found->profile->setSpellCheckEnabled(!languages.isEmpty());
    if (!languages.isEmpty())
        found->profile->setSpellCheckLanguages(languages);
}

QStringList WebProfiles::dictionaryWords(const QString& storageKey) const {
    QStringList words;
    for (const auto& word : preferencesOf(storageKey).value(wordsPreference).toArray())
        if (isDictionaryWord(word.toString()))
            words.append(word.toString());
    return words;
}

bool WebProfiles::hasDictionaryWord(const QString& storageKey, const QString& word) const {
    return dictionaryWords(storageKey).contains(word);
}

bool WebProfiles::addDictionaryWord(const QString& storageKey, const QString& word) {
    if (!isDictionaryWord(word)) {
        diagnosticLine(QStringLiteral("Not added to the dictionary: not a word the spell checker takes"));
        return false;
    }
    auto words = dictionaryWords(storageKey);
    if (words.contains(word))
        return true;
    words.append(word);
    return setPreference(storageKey, wordsPreference, words);
}
