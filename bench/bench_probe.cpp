// The reachability probe against six loopback targets: five that never answer (listening
// sockets whose accept queue is full, so the kernel drops the handshake) and one that
// accepts, listed last. Each round times a plain connect to the accepting target and then
// the probe's answer, alternately: "connect <ns>" and "probe <ns> <answer>" lines.
#include "BenchSupport.h"
#include "core/platform/ReachabilityProbe.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

quint16 blackhole() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    // Never accepted: once these fill the queue, further handshakes go unanswered. The
    // sockets stay open for the life of the process.
    for (int i = 0; i < 3; ++i) {
        const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
        ::fcntl(filler, F_SETFL, O_NONBLOCK);
        ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    return ntohs(address.sin_port);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;

    QTcpServer fast;
    fast.listen(QHostAddress::LocalHost);
    QObject::connect(&fast, &QTcpServer::newConnection, &fast, [&fast] {
        while (auto* socket = fast.nextPendingConnection())
            socket->deleteLater();
    });
    QList<ProbeTarget> targets;
    for (int i = 0; i < 5; ++i)
        targets.append({QStringLiteral("127.0.0.1"), blackhole()});
    targets.append({QStringLiteral("127.0.0.1"), fast.serverPort()});
    ReachabilityProbe probe(targets);

    for (int round = 0; round < rounds; ++round) {
        {
            QTcpSocket socket;
            QEventLoop loop;
            QObject::connect(&socket, &QTcpSocket::connected, &loop, &QEventLoop::quit);
            QObject::connect(&socket, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
            const auto start = bench::nowNs();
            socket.connectToHost(QStringLiteral("127.0.0.1"), fast.serverPort());
            loop.exec();
            const auto took = bench::nowNs() - start;
            bench::say(QStringLiteral("connect %1 %2")
                           .arg(took)
                           .arg(socket.state() == QAbstractSocket::ConnectedState));
            socket.abort();
        }
        {
            const auto start = bench::nowNs();
            const bool reachable = QCoro::waitFor(probe.hasInternet());
            const auto took = bench::nowNs() - start;
            bench::say(QStringLiteral("probe %1 %2").arg(took).arg(reachable));
        }
        // Let the round's abandoned sockets go before the next one.
        QCoreApplication::processEvents();
    }
    return 0;
}
