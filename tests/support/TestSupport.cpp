/*
 * Builds the surroundings that tests give the app: loopback ports that accept, refuse or ignore
 * connections, a collector of diagnostic lines, and app services over a temporary store. The ports
 * are handed over as ProbeTargets, to TestServices when it is built or later through
 * setProbeTargets(). DiagnosticCapture and TestServices act on state shared by the whole process,
 * so each is meant to live just as long as the test needs it.
 */
#include "TestSupport.h"

#include "core/DataSave/KeyValueStore.h"
#include "core/Diagnostics.h"
#include "core/platform/ConnectivityMonitor.h"
#include "core/platform/ReachabilityProbe.h"

#include <QCoreApplication>
#include <QDir>
#include <QTcpSocket>
#include <QTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace testsupport {

DiagnosticCapture::DiagnosticCapture() {
    setDiagnosticSink([this](const QString& line) { m_lines.append(line); });
}

DiagnosticCapture::~DiagnosticCapture() {
    // The sink's lambda refers to this object and must not outlive it.
    setDiagnosticSink({});
}

bool DiagnosticCapture::contains(const QString& text) const {
    return std::any_of(m_lines.cbegin(), m_lines.cend(),
                       [&](const QString& line) { return line.contains(text); });
}

AcceptingTarget::AcceptingTarget() {
    connect(this, &QTcpServer::newConnection, this, [this] {
        // Takes every connection that is waiting, not just one per signal. The count rises only
        // when the event loop runs, so a client can be connected before accepted shows it.
        while (auto* socket = nextPendingConnection()) {
            ++accepted;
            socket->deleteLater();
        }
    });
    listen(QHostAddress::LocalHost);
}

ProbeTarget refusingTarget() {
    // Bind, learn the port, close: nothing listens there afterwards.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    const auto port = server.serverPort();
    server.close();
    return {QStringLiteral("127.0.0.1"), port};
}

BlackholeTarget::BlackholeTarget() {
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_listener, 0);
    // The address was bound with port 0, so the system chose the port. This reads it back into
    // address, which the fillers below connect to.
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    // Never accepted: once these fill the queue, the kernel drops further handshakes.
    for (int i = 0; i < 3; ++i) {
        // Made non-blocking so that a connect() the full queue leaves waiting does not stall the
        // constructor. The fillers stay open until the destructor, to keep the queue full.
        const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
        ::fcntl(filler, F_SETFL, O_NONBLOCK);
        ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        m_fillers.append(filler);
    }
}

BlackholeTarget::~BlackholeTarget() {
    for (const int filler : m_fillers)
        ::close(filler);
    ::close(m_listener);
}

TestServices::TestServices(const QList<ProbeTarget>& probeTargets)
    : m_previous(AppServices::instance()) {
    auto credentials = std::make_unique<MemoryCredentialStore>();
    // Taken before the move, which leaves credentials empty.
    m_credentials = credentials.get();
    m_host.setCredentials(std::move(credentials));
    m_host.setProbe(std::make_unique<ReachabilityProbe>(probeTargets));
    m_host.setConnectivity(std::make_unique<ConnectivityMonitor>());
    restartStore();
}

TestServices::~TestServices() {
    // m_previous was copied before m_host was built. It is put back while m_host still exists,
    // since members are destroyed after this body.
    AppServices::instance() = m_previous;
}

QString TestServices::storePath() const {
    return QDir(m_dir.path()).filePath(QStringLiteral("store.json"));
}

void TestServices::restartStore() {
    m_host.setStore(std::make_unique<KeyValueStore>(storePath()));
}

void TestServices::setProbeTargets(const QList<ProbeTarget>& targets) {
    m_host.setProbe(std::make_unique<ReachabilityProbe>(targets));
}

bool queuedEventsHandled() {
    // Shared with the lambda, which may still run after the wait has timed out and this function
    // has returned.
    auto handled = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [handled] { *handled = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&] { return *handled; });
}

} // namespace testsupport
