#pragma once

// A key pair of the test's own, standing in for the company's, and feeds written with it.
// Header-only, for the update tests of the core and of the screens.

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

#include <sodium.h>

namespace testsupport {

struct KeyPair {
    QByteArray publicKey{crypto_sign_PUBLICKEYBYTES, '\0'};
    QByteArray secretKey{crypto_sign_SECRETKEYBYTES, '\0'};
    KeyPair() {
        if (sodium_init() < 0)
            qFatal("libsodium did not start");
        crypto_sign_keypair(reinterpret_cast<unsigned char*>(publicKey.data()),
                            reinterpret_cast<unsigned char*>(secretKey.data()));
    }
    QByteArray sign(const QByteArray& bytes) const {
        QByteArray signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(bytes.constData()),
                             static_cast<unsigned long long>(bytes.size()),
                             reinterpret_cast<const unsigned char*>(secretKey.constData()));
        return signature;
    }
};

inline QByteArray feedFor(const QString& version, const QString& url, qint64 size, const QByteArray& sha256,
                          const QByteArray& signature) {
    return QStringLiteral(R"({"version": "%1", "url": "%2", "size": %3, "sha256": "%4", "signature": "%5"})")
        .arg(version, url)
        .arg(size)
        .arg(QString::fromLatin1(sha256.toHex()), QString::fromLatin1(signature.toBase64()))
        .toUtf8();
}

// The feed of installer at url, signed by signer.
inline QByteArray signedFeedFor(const QString& version, const QString& url, const QByteArray& installer,
                                const KeyPair& signer) {
    return feedFor(version, url, installer.size(),
                   QCryptographicHash::hash(installer, QCryptographicHash::Sha256), signer.sign(installer));
}

} // namespace testsupport
