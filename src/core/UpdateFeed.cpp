/*
 * Reads a JSON feed into an Offer, compares its version with the running one, and fetches,
 * verifies and starts the installer it names. check() goes through parseFeed(), so an offer it
 * returns has passed the field checks there. download() takes such an offer, holds the whole reply
 * in memory and writes it to disk only after verify() has found nothing to object to. The path it
 * returns is what handOver() starts. Failures travel as a Result with a cause, which refused()
 * also logs. The installer starter is the one piece of state shared between calls.
 */
#include "UpdateFeed.h"

#include "core/Diagnostics.h"
#include "core/platform/HttpExchange.h"
#include "core/platform/NavigationRules.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>
#include <QVersionNumber>

#include <sodium.h>

namespace updates {
namespace {

// A feed is a few hundred bytes; an installer a few hundred megabytes at most.
constexpr qint64 maxFeedBytes = 64 * 1024;
// The installer is held in memory until it is written, so this also bounds what a download can
// take up.
constexpr qint64 maxInstallerBytes = 1024LL * 1024 * 1024;
constexpr std::chrono::minutes installerTimeout{30};

// Returns a reference to the one starter of the process, so that setInstallerStarter() can swap it
// in place. It begins empty, which handOver() reads as the system's own way of starting.
InstallerStarter& installerStarter() {
    static InstallerStarter starter;
    return starter;
}

// Logs the cause and returns the same text as the failure, so the log and the caller agree.
Failure refused(const QString& cause) {
    diagnosticLine(QStringLiteral("Update refused: %1").arg(cause));
    return {cause};
}

} // namespace

bool isAllowedAddress(const QUrl& address) {
    if (!address.isValid() || address.host().isEmpty())
        return false;
    if (address.scheme() == QStringLiteral("https"))
        return true;
    return address.scheme() == QStringLiteral("http") && QHostAddress(address.host()).isLoopback();
}

// Reads the fields first and judges them afterwards. A missing field or one of the wrong type
// becomes an empty value, or -1 for the size, which the checks below turn into a failure with its
// own cause.
Result<Offer> parseFeed(const QByteArray& body) {
    QJsonParseError error{};
    const auto document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return Failure{QStringLiteral("the feed is not a JSON object")};
    const auto feed = document.object();
    Offer offer;
    offer.version = feed.value(QStringLiteral("version")).toString();
    offer.installer = QUrl(feed.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
    const auto size = feed.value(QStringLiteral("size"));
    offer.size = size.isDouble() ? static_cast<qint64>(size.toDouble()) : -1;
    const auto hash = feed.value(QStringLiteral("sha256")).toString().toLatin1();
    offer.sha256 = QByteArray::fromHex(hash);
    // A decoding error gives an empty array, which the length check below refuses.
    offer.signature = QByteArray::fromBase64(feed.value(QStringLiteral("signature")).toString().toLatin1(),
                                             QByteArray::AbortOnBase64DecodingErrors);
    if (QVersionNumber::fromString(offer.version).isNull())
        return Failure{QStringLiteral("the feed names no version")};
    if (!isAllowedAddress(offer.installer))
        return Failure{QStringLiteral("the installer's address is not HTTPS")};
    // The cast drops a fraction, so the result is compared with the number it came from: 12.5
    // becomes 12, which differs, and is refused.
    if (offer.size <= 0 || offer.size > maxInstallerBytes ||
        size.toDouble() != static_cast<double>(offer.size))
        return Failure{QStringLiteral("the feed's size is not one")};
    // fromHex() skips characters that are not hex digits, so the length of the text counts too. 32
    // pairs with spaces between them decode to 32 bytes but are 95 characters long, and are
    // refused.
    if (hash.size() != 64 || offer.sha256.size() != 32)
        return Failure{QStringLiteral("the feed's SHA-256 is not one")};
    if (offer.signature.size() != crypto_sign_BYTES)
        return Failure{QStringLiteral("the feed's signature is not one")};
    return offer;
}

// The parameters are taken by value because the coroutine outlives the call: a reference to a
// caller's temporary could dangle once the exchange suspends.
QCoro::Task<Result<std::optional<Offer>>> check(QUrl feed, QString currentVersion) {
    if (!isAllowedAddress(feed))
        co_return refused(
            QStringLiteral("the feed's address %1 is not HTTPS").arg(addressForDiagnostics(feed)));
    HttpRequest request;
    request.method = "GET";
    request.url = feed;
    request.maxBodyBytes = maxFeedBytes;
    const auto response = co_await httpExchange(std::move(request));
    if (!response)
        co_return refused(QStringLiteral("the feed could not be had: %1").arg(response.cause()));
    if (response->status != 200)
        co_return refused(QStringLiteral("the feed answered with status %1").arg(response->status));
    auto offer = parseFeed(response->body);
    if (!offer)
        co_return refused(offer.cause());
    const auto offered = QVersionNumber::fromString(offer->version);
    const auto current = QVersionNumber::fromString(currentVersion);
    // Versions compare number by number, not as text: 1.10.0 is newer than 1.9.0. An equal or
    // older version is no offer, so a feed cannot lead to a downgrade.
    if (QVersionNumber::compare(offered, current) <= 0) {
        diagnosticLine(QStringLiteral("No update: the feed's version %1 is not newer than %2")
                           .arg(offered.toString(), current.toString()));
        // A success that holds nothing, so that callers can tell being up to date from a failed
        // check.
        co_return std::optional<Offer>{};
    }
    diagnosticLine(QStringLiteral("Update offered: %1").arg(offered.toString()));
    co_return std::optional<Offer>{std::move(*offer)};
}

// Returns the first cause found, or nullopt when every check passes. The cheap size comparison
// comes before the hash and the signature, which have to read the whole installer.
std::optional<QString> verify(const QByteArray& installer, const Offer& offer, const QByteArray& publicKey) {
    // sodium_init() may be called again and again: it returns 1 when the library is already set
    // up, and only a negative value is a failure.
    if (sodium_init() < 0)
        return QStringLiteral("the signature library could not start");
    // libsodium takes the key as a bare pointer and reads a fixed number of bytes from it, so the
    // length has to be right before the call below.
    if (publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return QStringLiteral("the build's public key is not one");
    if (installer.size() != offer.size)
        return QStringLiteral("the installer's size is %1, not %2").arg(installer.size()).arg(offer.size);
    if (QCryptographicHash::hash(installer, QCryptographicHash::Sha256) != offer.sha256)
        return QStringLiteral("the installer's SHA-256 is not the feed's");
    // The hash only ties the bytes to the feed; the signature ties them to the holder of the key.
    // The signature is also read at a fixed length, which parseFeed() has checked; an offer built
    // in another way must hold 64 bytes as well.
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(offer.signature.constData()),
                                    reinterpret_cast<const unsigned char*>(installer.constData()),
                                    static_cast<unsigned long long>(installer.size()),
                                    reinterpret_cast<const unsigned char*>(publicKey.constData())) != 0)
        return QStringLiteral("the installer's signature is not the company's");
    return std::nullopt;
}

QCoro::Task<Result<QString>> download(Offer offer, QByteArray publicKey, QString folder,
                                      DownloadWatch watch) {
    if (!isAllowedAddress(offer.installer))
        co_return refused(QStringLiteral("the installer's address is not HTTPS"));
    HttpRequest request;
    request.method = "GET";
    request.url = offer.installer;
    // One byte more than the feed says is enough to know the size is wrong.
    request.maxBodyBytes = offer.size + 1;
    // An installer over a shop's line takes minutes, not the seconds of a backend call.
    request.timeout = installerTimeout;
    // The total comes from the offer, not from the length the reply announces, so the progress has
    // a fixed end even when the server names no length.
    if (watch.progress)
        request.progress = [progress = watch.progress, total = offer.size](qint64 received, qint64) {
            progress(received, total);
        };
    request.cancel = watch.cancel;
    const auto response = co_await httpExchange(std::move(request));
    // A cancel is the user's choice, so it is logged as such and not as a refusal. It still
    // returns a failure, because there is no file.
    if (!response && watch.cancel && watch.cancel->isCancelled()) {
        diagnosticLine(QStringLiteral("Update download cancelled"));
        co_return Failure{response.cause()};
    }
    if (!response)
        co_return refused(QStringLiteral("the installer could not be had: %1").arg(response.cause()));
    if (response->status != 200)
        co_return refused(QStringLiteral("the installer answered with status %1").arg(response->status));
    // Verified before anything is written, so a refused installer never reaches the folder.
    if (const auto why = verify(response->body, offer, publicKey))
        co_return refused(*why);
    QDir().mkpath(folder);
    const auto path = QDir(folder).filePath(QStringLiteral("MerchantDesk-%1-setup.exe").arg(offer.version));
    // QSaveFile writes to a temporary file and puts it in place on commit(). A write that fails
    // halfway leaves no partial installer under the final name.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(response->body) != response->body.size() ||
        !file.commit())
        co_return refused(QStringLiteral("the installer could not be written: %1").arg(file.errorString()));
    diagnosticLine(QStringLiteral("Update %1 downloaded and verified").arg(offer.version));
    co_return path;
}

// True means only that the process was started, not that the installation succeeded.
bool handOver(const QString& installerPath) {
    // The per-user installer's own switches: silent, and wait for this program's lock to go.
    const QStringList arguments{QStringLiteral("/S"), QStringLiteral("/UPDATE")};
    const auto& starter = installerStarter();
    const bool started =
        starter ? starter(installerPath, arguments)
                : QProcess::startDetached(installerPath, arguments, QFileInfo(installerPath).absolutePath());
    if (!started)
        diagnosticLine(QStringLiteral("The update's installer could not be started"));
    else
        diagnosticLine(QStringLiteral("Handed over to the update's installer; Merchant Desk ends for it"));
    return started;
}

// Returning the previous starter lets a test put it back when it is done.
InstallerStarter setInstallerStarter(InstallerStarter starter) {
    return std::exchange(installerStarter(), std::move(starter));
}

} // namespace updates
