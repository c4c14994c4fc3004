#pragma once

#include <QJsonObject>
#include <QString>

// Where the dashboard's browser keeps each user profile's web data. Every profile has a
// storage key of its own, a keyed hash of its link code, so that what a dashboard opened for
// one merchant stores is never seen by a dashboard opened for another, and the folders'
// names tell nothing of the codes.
namespace webdata {

// The key of the profile with this link code.
QString storageKeyForLinkCode(const QString& linkCode);
// The key for the dashboard opened on link: the link code's when link is the dashboard's
// sign-in address (signInLinkCode), however it is written; a key of that link's own
// otherwise, never one of a link code.
QString storageKeyForLink(const QString& link);

// The secret the keys are made with: random, made once per installation and kept beside
// the application's store, readable by its user alone. Made the first time, it takes the
// web data that older versions kept under other keys with it.
QString hashKeyFile();

// Cookies, local and session storage, IndexedDB and service workers: under the per-user
// local application-data folder.
QString defaultStorageRoot();
// The HTTP cache: under the per-user cache folder, which on Windows is local, never roaming.
QString defaultCacheRoot();

// The folder of one key under either root.
QString folderFor(const QString& root, const QString& storageKey);

// The object a settings file of the web data holds (a profile's settings, the folders'
// bindings); empty when the file is missing or damaged.
QJsonObject readObjectFile(const QString& path);

// The file of the key's own settings (zoom, printing, spelling), beside its folder under the
// storage root so that a Logout, which sets the folder aside, keeps it.
QString preferencesFileFor(const QString& storageRoot, const QString& storageKey);

// A profile started before its key is known (a sign-in's, while its request is under way)
// has folders of a provisional name. Bound to the key once it is known, they are that key's
// folders until the next start renames them. The bindings are kept in a file under the
// storage root, and hold for the cache root's folders too.
QString provisionalStorageKey();
bool isProvisionalStorageKey(const QString& storageKey);
// The name of the key's folders under either root: the provisional one bound to it, or the key's.
QString folderNameFor(const QString& storageRoot, const QString& storageKey);
// False when the binding could not be kept (the next start would not find the folders).
bool bindFolders(const QString& storageRoot, const QString& storageKey, const QString& folderName);
void unbindFolders(const QString& storageRoot, const QString& storageKey);
// Before any profile uses the roots: bound folders take their key's name, and provisional ones
// that were never bound (a sign-in that did not end in a dashboard) are deleted.
void settleProvisionalFolders(const QString& storageRoot, const QString& cacheRoot);

// Makes the folder (and any missing parents) and leaves it the user's alone (0700); false when
// it cannot be made. The parents keep their rights.
bool makePrivateFolder(const QString& folder);

} // namespace webdata
