#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <optional>

// The operating system's protected per-user credential storage. Writes and removals are
// queued and carried out one at a time, in the order issued; nobody has to wait for them.
class CredentialStore : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void write(const QString& key, const QString& secret);
    void remove(const QString& key);

    // Reads back an entry (tests and diagnostics only: the app never reads the secrets).
    virtual QCoro::Task<std::optional<QString>> read(const QString& key) = 0;

    bool isIdle() const { return m_queue.empty() && !m_running; }

signals:
    // Emitted when the queue has run empty.
    void idle();

protected:
    // Each returns an error text, or nothing on success.
    virtual QCoro::Task<std::optional<QString>> writeNow(const QString& key, const QString& secret) = 0;
    virtual QCoro::Task<std::optional<QString>> removeNow(const QString& key) = 0;

private:
    struct Operation {
        QString key;
        std::optional<QString> secret; // none: remove
    };
    void enqueue(Operation operation);
    QCoro::Task<> drain();

    std::deque<Operation> m_queue;
    bool m_running = false;
};

// QtKeychain: Windows Credential Manager on Windows, the Secret Service on Linux. The
// plain-text fallback stays off: where no credential service answers, the write fails.
class KeychainCredentialStore : public CredentialStore {
    Q_OBJECT
public:
    explicit KeychainCredentialStore(QString service = QStringLiteral("MerchantDesk"),
                                     QObject* parent = nullptr);

    QCoro::Task<std::optional<QString>> read(const QString& key) override;

    // Every entry is named by its key under this prefix of ours.
    QString entryName(const QString& key) const { return m_service + u'/' + key; }

protected:
    QCoro::Task<std::optional<QString>> writeNow(const QString& key, const QString& secret) override;
    QCoro::Task<std::optional<QString>> removeNow(const QString& key) override;

private:
    QString m_service;
};
