#include "CredentialStore.h"

#include "core/Diagnostics.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

void CredentialStore::write(const QString& key, const QString& secret) {
    enqueue({key, secret});
}

void CredentialStore::remove(const QString& key) {
    enqueue({key, std::nullopt});
}

void CredentialStore::enqueue(Operation operation) {
    m_queue.push_back(std::move(operation));
    if (!m_running)
        drain();
}

QCoro::Task<> CredentialStore::drain() {
    m_running = true;
    while (!m_queue.empty()) {
        const auto operation = m_queue.front();
        m_queue.pop_front();
        // No co_await inside a conditional expression: GCC 12 gets the lifetime of its result
        // wrong, and a failed write's error text was read after it had been freed.
        std::optional<QString> error;
        if (operation.secret)
            error = co_await writeNow(operation.key, *operation.secret);
        else
            error = co_await removeNow(operation.key);
        if (error) {
            // The key names the entry; the secret itself is never written out.
            diagnosticLine(QStringLiteral("Credential store: could not %1 %2: %3")
                               .arg(operation.secret ? QStringLiteral("save") : QStringLiteral("delete"),
                                    operation.key, *error));
        }
    }
    m_running = false;
    emit idle();
}

KeychainCredentialStore::KeychainCredentialStore(QString service, QObject* parent)
    : CredentialStore(parent)
    , m_service(std::move(service)) {}

namespace {
template <typename Job> QCoro::Task<std::optional<QString>> runJob(Job& job) {
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
    if (job.error() == QKeychain::NoError)
        co_return std::nullopt;
    co_return job.errorString();
}
} // namespace

QCoro::Task<std::optional<QString>> KeychainCredentialStore::writeNow(const QString& key,
                                                                      const QString& secret) {
    QKeychain::WritePasswordJob job(m_service);
    job.setKey(entryName(key));
    job.setTextData(secret);
    co_return co_await runJob(job);
}

QCoro::Task<std::optional<QString>> KeychainCredentialStore::removeNow(const QString& key) {
    QKeychain::DeletePasswordJob job(m_service);
    job.setKey(entryName(key));
    const auto error = co_await runJob(job);
    // Deleting what was never stored is what a first login does: not worth a line.
    if (error && job.error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    co_return error;
}

QCoro::Task<std::optional<QString>> KeychainCredentialStore::read(const QString& key) {
    QKeychain::ReadPasswordJob job(m_service);
    job.setKey(entryName(key));
    const auto error = co_await runJob(job);
    if (error)
        co_return std::nullopt;
    co_return job.textData();
}
