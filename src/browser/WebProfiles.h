#pragma once

#include <QHash>
#include <QJsonObject>
#include <QMultiHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>

class QWebEngineProfile;

// Owns every web profile of the run: one persistent profile per storage key
// (webdata::storageKeyForLink), its site storage in a folder of its own under the storage
// root and its HTTP cache in one under the cache root. It knows which windows (pages) use
// each profile, and what must wait until none does: deleting a profile's files, which the
// engine keeps open while the profile lives.
class WebProfiles : public QObject {
    Q_OBJECT
public:
    // Destroy it only after every page made on its profiles.
    WebProfiles(QString storageRoot, QString cacheRoot, QObject* parent = nullptr);
    ~WebProfiles() override;

    // The application's, over webdata::defaultStorageRoot() and defaultCacheRoot(); made on
    // first use, it lives until the application goes.
    static WebProfiles& standard();
    // One owner per pair of folders for the rest of the run, for controls over folders of
    // their own (tests).
    static WebProfiles& over(const QString& storageRoot, const QString& cacheRoot);

    QString storageFolder(const QString& storageKey) const;
    QString cacheFolder(const QString& storageKey) const;

    // The key's profile, made on first use with its folders; null, with the reason in
    // failure, when a folder cannot be made.
    QWebEngineProfile* profile(const QString& storageKey, QString* failure = nullptr);
    // The profile of provisionalKey (webdata::provisionalStorageKey), made before its key was
    // known, becomes storageKey's, with its folders, windows and settings, when storageKey has
    // nothing yet: no profile in this run, no folder or settings on disk. False, changing
    // nothing, otherwise.
    bool adopt(const QString& provisionalKey, const QString& storageKey);
    // Counts user (a page) as one of the profile's windows until it is destroyed.
    void addUser(const QString& storageKey, QObject* user);
    bool isInUse(const QString& storageKey) const;

    // Logout: the key's cookies go at once, the rest of its site storage as soon as no
    // window uses the profile (then the profile itself goes; the next use makes a fresh
    // one). The HTTP cache stays.
    void clearCookiesAndStorage(const QString& storageKey);
    // The user profile is gone: all of the key's data, the HTTP cache included, is deleted
    // from disk as soon as no window uses it.
    void removeData(const QString& storageKey);

    // The merchant's own settings for the key's pages (zoom, notifications). Kept through a
    // Logout, deleted with the rest of the key's data; fallback when never set.
    QVariant preference(const QString& storageKey, const QString& name, const QVariant& fallback = {}) const;
    // Written at once; false, with a diagnostic line, when it could not be.
    bool setPreference(const QString& storageKey, const QString& name, const QVariant& value);
    QString preferencesFile(const QString& storageKey) const;

    // Spell checking of the key's pages: the languages the merchant chose for the profile (as
    // the dictionaries are named, "en-US"), or the system's while they have not chosen; empty
    // when they turned it off or no dictionary is shipped.
    QStringList spellingLanguages(const QString& storageKey) const;
    // The merchant's choice, kept with the profile's settings and applied at once; empty
    // turns spell checking off.
    void setSpellingLanguages(const QString& storageKey, const QStringList& languages);
    // The words the merchant added to the profile's dictionary. The engine learns them when
    // the profile starts (the profile's custom dictionary file, written from this list), not
    // while it runs: the menus of the running profile go by this list meanwhile.
    QStringList dictionaryWords(const QString& storageKey) const;
    bool hasDictionaryWord(const QString& storageKey, const QString& word) const;
    // False, with a diagnostic line, when the word cannot be kept (or is no word).
    bool addDictionaryWord(const QString& storageKey, const QString& word);
    // Where the dictionaries are and which the system's languages want; tests set their own.
    void setSpellingSources(QString dictionariesFolder, QStringList uiLanguages);

signals:
    // What was asked for the key (clearing, removal) has been done.
    void settled(const QString& storageKey);

private:
    enum class Pending { Nothing, ClearStorage, RemoveAll };
    struct Entry {
        QWebEngineProfile* profile = nullptr;
        QSet<QObject*> users;
        Pending pending = Pending::Nothing;
    };

    void ask(const QString& storageKey, Pending what);
    void settle(const QString& storageKey);
    void sweep();
    const QJsonObject& preferencesOf(const QString& storageKey) const;
    QStringList shippedLanguages() const;
    void applySpelling(const QString& storageKey);

    QString m_storageRoot;
    QString m_cacheRoot;
    QHash<QString, Entry> m_entries;
    // Each window's key, which an adoption changes.
    QHash<QObject*, QString> m_userKeys;
    // The folders of profiles that have gone, by key: the engine may write to them for a
    // moment after, so they are swept again a few times.
    QMultiHash<QString, QString> m_leftovers;
    QTimer m_sweeper;
    mutable QHash<QString, QJsonObject> m_preferences;
    int m_sweepsLeft = 0;
    QString m_dictionariesFolder;
    QStringList m_uiLanguages;
};
