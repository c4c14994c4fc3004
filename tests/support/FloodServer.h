#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <list>
#include <mutex>
#include <thread>

namespace testsupport {

// A loopback HTTP server on threads of its own that answers every request with a head and
// then a body as fast as the socket takes it: an endless one (the head's own framing, chunked
// or a false Content-Length), or one of a fixed size. Its pace is loopback's, not the test's
// event loop's.
class FloodServer {
public:
    // piece is sent again and again after head; with bodyBytes > 0 the body stops there.
    FloodServer(QByteArray head, QByteArray piece, qint64 bodyBytes = 0);
    ~FloodServer();
    FloodServer(const FloodServer&) = delete;
    FloodServer& operator=(const FloodServer&) = delete;

    quint16 port() const { return m_port; }
    QString url(const QString& path) const;
    int requests() const { return m_requests; }
    // The Via headers the requests carried: a proxy adds one.
    int proxiedRequests() const { return m_proxied; }

private:
    void acceptLoop();
    void serve(int socket);

    QByteArray m_head;
    QByteArray m_piece;
    qint64 m_bodyBytes = 0;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_requests{0};
    std::atomic<int> m_proxied{0};
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::list<std::thread> m_connections;
    std::list<int> m_sockets;
};

} // namespace testsupport
