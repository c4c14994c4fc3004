#include "TestSupport.h"

#include "DataSave/KeyValueStore.h"
#include "Diagnostics.h"
#include "platform/ConnectivityMonitor.h"
#include "platform/ReachabilityProbe.h"

#include <QDir>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

DiagnosticCapture::DiagnosticCapture() {
    setDiagnosticSink([this](const QString& line) { m_lines.append(line); });
}

DiagnosticCapture::~DiagnosticCapture() {
    setDiagnosticSink({});
}

bool DiagnosticCapture::contains(const QString& text) const {
    return std::any_of(m_lines.cbegin(), m_lines.cend(), [&](const QString& line) { return line.contains(text); });
}

QCoro::Task<std::optional<QString>> MemoryCredentialStore::read(const QString& key) {
    const auto it = entries.constFind(key);
    if (it == entries.cend())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<std::optional<QString>> MemoryCredentialStore::writeNow(const QString& key, const QString& secret) {
    entries.insert(key, secret);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> MemoryCredentialStore::removeNow(const QString& key) {
    entries.remove(key);
    co_return std::nullopt;
}

AcceptingTarget::AcceptingTarget() {
    connect(this, &QTcpServer::newConnection, this, [this] {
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
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    // Never accepted: once these fill the queue, the kernel drops further handshakes.
    for (int i = 0; i < 3; ++i) {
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
    : m_previous(AppServices::instance())
    , m_credentials(std::make_unique<MemoryCredentialStore>())
    , m_probe(std::make_unique<ReachabilityProbe>(probeTargets))
    , m_connectivity(std::make_unique<ConnectivityMonitor>()) {
    restartStore();
}

TestServices::~TestServices() {
    AppServices::instance() = m_previous;
}

QString TestServices::storePath() const {
    return QDir(m_dir.path()).filePath(QStringLiteral("store.json"));
}

void TestServices::restartStore() {
    m_store = std::make_unique<KeyValueStore>(storePath());
    publish();
}

void TestServices::setProbeTargets(const QList<ProbeTarget>& targets) {
    m_probe = std::make_unique<ReachabilityProbe>(targets);
    publish();
}

void TestServices::publish() {
    auto& services = AppServices::instance();
    services.store = m_store.get();
    services.credentials = m_credentials.get();
    services.probe = m_probe.get();
    services.connectivity = m_connectivity.get();
}

} // namespace testsupport
