/*
 * Answers each credential operation at once from the public entries hash, so the queue inherited
 * from CredentialStore can run with no keyring present.
 */
#include "MemoryCredentialStore.h"

QCoro::Task<std::optional<QString>> MemoryCredentialStore::read(const QString& key) {
    const auto it = entries.constFind(key);
    if (it == entries.cend())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<std::optional<QString>> MemoryCredentialStore::writeNow(const QString& key,
                                                                    const QString& secret) {
    entries.insert(key, secret);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> MemoryCredentialStore::removeNow(const QString& key) {
    // A key without an entry counts as success too.
    entries.remove(key);
    co_return std::nullopt;
}
