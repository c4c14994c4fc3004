#pragma once

#include "AppServices.h"
#include "DataSave/CredentialStore.h"

#include <QHash>
#include <QStringList>
#include <QTemporaryDir>
#include <QTcpServer>

#include <memory>

class KeyValueStore;
class ReachabilityProbe;
class ConnectivityMonitor;

namespace testsupport {

// Collects diagnostic lines instead of printing them, for as long as it lives.
class DiagnosticCapture {
public:
    DiagnosticCapture();
    ~DiagnosticCapture();
    const QStringList& lines() const { return m_lines; }
    bool contains(const QString& text) const;

private:
    QStringList m_lines;
};

// A credential store in memory, for tests that do not exercise the real keyring.
class MemoryCredentialStore : public CredentialStore {
    Q_OBJECT
public:
    using CredentialStore::CredentialStore;
    QCoro::Task<std::optional<QString>> read(const QString& key) override;
    QHash<QString, QString> entries;

protected:
    QCoro::Task<std::optional<QString>> writeNow(const QString& key, const QString& secret) override;
    QCoro::Task<std::optional<QString>> removeNow(const QString& key) override;
};

// A loopback TCP port that accepts connections and counts them.
class AcceptingTarget : public QTcpServer {
    Q_OBJECT
public:
    AcceptingTarget();
    ProbeTarget target() const { return {QStringLiteral("127.0.0.1"), serverPort()}; }
    int accepted = 0;
};

// A loopback port with nothing listening: connections are refused at once.
ProbeTarget refusingTarget();

// A loopback port whose accept queue is full: connection attempts hang unanswered.
class BlackholeTarget {
public:
    BlackholeTarget();
    ~BlackholeTarget();
    ProbeTarget target() const { return {QStringLiteral("127.0.0.1"), m_port}; }

private:
    int m_listener = -1;
    QList<int> m_fillers;
    quint16 m_port = 0;
};

// The app's services wired to test doubles: a store in a fresh temporary folder, an
// in-memory credential store, a probe over the given targets and a connectivity monitor
// that only tests feed. Restores the previous services when it goes.
class TestServices {
public:
    explicit TestServices(const QList<ProbeTarget>& probeTargets = {});
    ~TestServices();

    QString appDataFolder() const { return m_dir.path(); }
    QString storePath() const;
    // A new store over the same file, as the next run of the program would see it.
    void restartStore();
    void setProbeTargets(const QList<ProbeTarget>& targets);

    KeyValueStore* store() const { return m_store.get(); }
    MemoryCredentialStore* credentials() const { return m_credentials.get(); }
    ReachabilityProbe* probe() const { return m_probe.get(); }
    ConnectivityMonitor* connectivity() const { return m_connectivity.get(); }
    AppSettings& settings() { return AppServices::instance().settings; }

private:
    void publish();

    AppServices m_previous;
    QTemporaryDir m_dir;
    std::unique_ptr<KeyValueStore> m_store;
    std::unique_ptr<MemoryCredentialStore> m_credentials;
    std::unique_ptr<ReachabilityProbe> m_probe;
    std::unique_ptr<ConnectivityMonitor> m_connectivity;
};

} // namespace testsupport
