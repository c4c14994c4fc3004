#pragma once

#include "core/Controllers/Result.h"
#include "core/platform/HttpExchange.h"

#include <QByteArray>
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

// The update feed: a small JSON document that names the newest version and its installer,
// signed by the company's key (Ed25519, over the installer's bytes). Nothing here installs
// anything: a check yields the offer, a download yields the verified installer's file.
namespace updates {

struct Offer {
    QString version;
    QUrl installer;
    qint64 size = 0;
    QByteArray sha256;    // 32 bytes
    QByteArray signature; // 64 bytes
};

// {"version": "1.2.0", "url": "https://…/MerchantDesk-1.2.0-win64.exe", "size": 123,
//  "sha256": "<64 hex digits>", "signature": "<base64 of 64 bytes>"}
Result<Offer> parseFeed(const QByteArray& body);

// Feeds and installers come over HTTPS only; plain HTTP to a loopback address is the tests'.
bool isAllowedAddress(const QUrl& address);

// Asks the feed, through the system's proxy. An offer when it names a newer version than
// current; nothing when it does not; a failure (with a diagnostic line) for an address that is
// not allowed, a feed that cannot be had or is not one, or a public key that is not one.
QCoro::Task<Result<std::optional<Offer>>> check(QUrl feed, QString currentVersion);

// Whether installer is the offer's: its size, its SHA-256 and the signature by the holder of
// publicKey (32 bytes). The cause when it is not.
std::optional<QString> verify(const QByteArray& installer, const Offer& offer, const QByteArray& publicKey);

// How to download: told of the bytes so far and the whole size as they arrive, and stopped by
// the cancel.
struct DownloadWatch {
    std::function<void(qint64 received, qint64 total)> progress;
    QPointer<HttpCancel> cancel;
};

// Downloads the offer's installer into folder and verifies it; the file's path. A failure, with
// a diagnostic line and no file left, for anything verify() refuses and for a cancel.
QCoro::Task<Result<QString>> download(Offer offer, QByteArray publicKey, QString folder,
                                      DownloadWatch watch = {});

// Hands the verified installer over: starts it to install silently once this program has ended
// and released its single-instance lock, and to start the new version then. False, with a
// diagnostic line, when it could not be started; the caller then keeps running.
bool handOver(const QString& installerPath);

using InstallerStarter = std::function<bool(const QString& program, const QStringList& arguments)>;
// Replaces the starting of the installer (tests); an empty starter brings the system's back.
// Returns the one replaced.
InstallerStarter setInstallerStarter(InstallerStarter starter);

} // namespace updates
