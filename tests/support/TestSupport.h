#pragma once

#include "core/AppServiceHost.h"
#include "core/DataSave/MemoryCredentialStore.h"

#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>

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

// Waits until the events queued so far have been handled, through one queued after them: what
// they were to show is showing by then. A check that something did not happen follows it.
bool queuedEventsHandled();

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
// that only tests feed. Restores the previous services and settings when it goes, also
// those a test changed by hand meanwhile.
class TestServices {
public:
    explicit TestServices(const QList<ProbeTarget>& probeTargets = {});
    ~TestServices();

    QString appDataFolder() const { return m_dir.path(); }
    QString storePath() const;
    // A new store over the same file, as the next run of the program would see it.
    void restartStore();
    void setProbeTargets(const QList<ProbeTarget>& targets);

    KeyValueStore* store() const { return m_host.store(); }
    MemoryCredentialStore* credentials() const { return m_credentials; }
    ReachabilityProbe* probe() const { return m_host.probe(); }
    ConnectivityMonitor* connectivity() const { return m_host.connectivity(); }
    AppSettings& settings() { return AppServices::instance().settings; }

private:
    AppServices m_previous;
    QTemporaryDir m_dir;
    AppServiceHost m_host;
    MemoryCredentialStore* m_credentials = nullptr;
};

} // namespace testsupport
