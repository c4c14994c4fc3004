/*
 * Floods clients from blocking sockets, with one thread that accepts and one more for each
 * connection. serve() reads a request up to its blank line, sends the head, then repeats the piece
 * until the body is complete, the client goes or the server stops. The sockets stay open until the
 * destructor, which wakes the threads by shutting the sockets down, joins them and only then
 * closes the numbers.
 */
#include "FloodServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

FloodServer::FloodServer(QByteArray head, QByteArray piece, qint64 bodyBytes)
    : m_head(std::move(head))
    , m_piece(std::move(piece))
    , m_bodyBytes(bodyBytes) {
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_listener, 16);
    // The port was left at 0 for the system to choose, so the real one has to be read back.
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { acceptLoop(); });
}

FloodServer::~FloodServer() {
    m_stopping = true;
    ::shutdown(m_listener, SHUT_RDWR);
    // Once the acceptor has ended, nothing adds to the two lists any more, so the loops below can
    // join and close without the lock.
    m_acceptor.join();
    ::close(m_listener);
    {
        std::lock_guard lock(m_mutex);
        // Wakes threads blocked in recv() or send(); without it the joins could wait forever on an
        // endless body.
        for (int socket : m_sockets)
            ::shutdown(socket, SHUT_RDWR);
    }
    for (auto& connection : m_connections)
        connection.join();
    for (int socket : m_sockets)
        ::close(socket);
}

QString FloodServer::url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

void FloodServer::acceptLoop() {
    while (!m_stopping) {
        const int socket = ::accept(m_listener, nullptr, nullptr);
        if (socket < 0)
            return;
        std::lock_guard lock(m_mutex);
        m_sockets.push_back(socket);
        m_connections.emplace_back([this, socket] { serve(socket); });
    }
}

void FloodServer::serve(int socket) {
    QByteArray request;
    char buffer[4096];
    while (!request.contains("\r\n\r\n")) {
        const auto got = ::recv(socket, buffer, sizeof buffer, 0);
        if (got <= 0)
            return;
        request.append(buffer, got);
    }
    ++m_requests;
    // The line break in front ties the match to the start of a header line, so "X-Via:" doesn't
    // count.
    if (request.toLower().contains("\r\nvia:"))
        ++m_proxied;
    const auto sendAll = [socket](const char* data, qint64 size) {
        while (size > 0) {
            // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished
            // client into an error return instead of a SIGPIPE that would end the test process.
            const auto sent = ::send(socket, data, static_cast<size_t>(size), MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            data += sent;
            size -= sent;
        }
        return true;
    };
    if (sendAll(m_head.constData(), m_head.size())) {
        // Below zero means endless, and is never counted down. With 10 bytes to send and a piece
        // of 4, the rounds send 4, 4 and 2.
        qint64 left = m_bodyBytes > 0 ? m_bodyBytes : -1;
        while (!m_stopping && left != 0) {
            const qint64 size = left < 0 ? m_piece.size() : std::min<qint64>(left, m_piece.size());
            if (!sendAll(m_piece.constData(), size))
                break;
            if (left > 0)
                left -= size;
        }
    }
    // A fixed body is left to the client to close; an endless one ends when the client goes.
    while (m_bodyBytes > 0 && !m_stopping && ::recv(socket, buffer, sizeof buffer, 0) > 0) {
    }
    // Closed with the server, so that no number it shuts down was handed out again meanwhile.
    ::shutdown(socket, SHUT_RDWR);
}

} // namespace testsupport
