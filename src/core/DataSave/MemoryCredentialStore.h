#pragma once

#include "core/DataSave/CredentialStore.h"

#include <QHash>

// Keeps the secrets in memory for as long as it lives: the credential store of the tests that
// do not exercise the real keyring, and of the benchmarks, which run without one.
class MemoryCredentialStore : public CredentialStore {
    Q_OBJECT
public:
    using CredentialStore::CredentialStore;

    QCoro::Task<std::optional<QString>> read(const QString& key) override;

    // Open to the tests, which set what is saved and look at it.
    QHash<QString, QString> entries;

protected:
    QCoro::Task<std::optional<QString>> writeNow(const QString& key, const QString& secret) override;
    QCoro::Task<std::optional<QString>> removeNow(const QString& key) override;
};
