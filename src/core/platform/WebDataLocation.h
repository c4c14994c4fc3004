#pragma once

#include <QString>

// Where the dashboard's browser keeps each user profile's web data. Every profile has a
// storage key of its own, a hash of its link code, so that what a dashboard opened for one
// merchant stores is never seen by a dashboard opened for another.
namespace webdata {

// The key of the profile with this link code.
QString storageKeyForLinkCode(const QString& linkCode);
// The key for the dashboard opened on link: the link code's when link is the dashboard's
// sign-in address ("<dashboardBaseUrl>/desktoplogin?<code>"), as after a login or from a
// profile card; a key of that link's own otherwise, never one of a link code.
QString storageKeyForLink(const QString& link, const QString& dashboardBaseUrl);

// Cookies, local and session storage, IndexedDB and service workers: under the per-user
// local application-data folder.
QString defaultStorageRoot();
// The HTTP cache: under the per-user cache folder, which on Windows is local, never roaming.
QString defaultCacheRoot();

// The folder of one key under either root.
QString folderFor(const QString& root, const QString& storageKey);

} // namespace webdata
