#pragma once

#include <QHash>
#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace httplib {
class Server;
}

// A web site on loopback for the browser, HTTP or HTTPS with a self-signed certificate,
// served from a thread of its own so that the browser's requests never wait for the test.
// It counts the requests for each path and keeps the cookies each last carried.
class LoopbackSite {
public:
    // The page for a path, given how many times the path has been asked for, this time
    // included; "redirect:<address>" redirects there. It runs on the site's thread.
    using Page = std::function<QString(const QString& path, int hit)>;

    explicit LoopbackSite(Page page, bool tls = false);
    ~LoopbackSite();

    QString url(const QString& path) const;
    int hits(const QString& path) const;
    QString cookieSentFor(const QString& path) const;
    void forgetRequests();

    // While held, a page that calls waitWhileHeld() is not answered.
    void hold(bool holding);
    void waitWhileHeld();

private:
    Page m_page;
    bool m_tls = false;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_holding = false;
    bool m_stopping = false;
    QHash<QString, int> m_hits;
    QHash<QString, QString> m_cookies;
};
