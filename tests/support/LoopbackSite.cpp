/*
 * Serves a test's pages over HTTP or HTTPS from httplib's own threads while the test runs on its
 * own. For each GET the handler counts the hit and notes the cookie, then asks the page function
 * for the content. The counts, cookies and hold flags are shared between threads and guarded by
 * one mutex. A page function can call waitWhileHeld() to stall its answer until hold(false) or
 * destruction.
 */
#include "LoopbackSite.h"

#include <httplib.h>

#include <chrono>

LoopbackSite::LoopbackSite(Page page, bool tls)
    : m_page(std::move(page))
    , m_tls(tls) {
    if (tls)
        m_server = std::make_unique<httplib::SSLServer>(MD_TEST_DATA_DIR "/selfsigned-cert.pem",
                                                        MD_TEST_DATA_DIR "/selfsigned-key.pem");
    else
        m_server = std::make_unique<httplib::Server>();
    m_server->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        const auto path = QString::fromStdString(request.path);
        int hit = 0;
        {
            std::lock_guard lock(m_mutex);
            // A path not seen before starts at 0, so the page function gets 1 for the first
            // request. The cookie kept is that of the latest request.
            hit = ++m_hits[path];
            m_cookies[path] = QString::fromStdString(request.get_header_value("Cookie"));
        }
        // Called without the lock, so a page that stalls doesn't block hits() or hold() on the
        // test's thread.
        const auto page = m_page(path, hit);
        // A page given as "redirect:<address>" is the server's redirect there.
        if (const QLatin1StringView redirect("redirect:"); page.startsWith(redirect))
            response.set_redirect(page.mid(redirect.size()).toStdString());
        else
            response.set_content(page.toStdString(), "text/html; charset=utf-8");
    });
    // One request per connection, and a short wait for it: an idle connection (kept alive,
    // or opened ahead by the browser) would hold stop() up for seconds.
    m_server->set_keep_alive_max_count(1);
    m_server->set_keep_alive_timeout(1);
    // Bound before the thread starts, so the port is known when the constructor returns.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    while (!m_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackSite::~LoopbackSite() {
    {
        // Changed under the lock, so a waiter can't check the flag, miss the notification and then
        // sleep for good.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    // Must come before the join: a page still held would keep its request, and with it the
    // server's thread, from ending.
    m_released.notify_all();
    m_server->stop();
    m_thread.join();
}

QString LoopbackSite::url(const QString& path) const {
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(m_tls ? "https" : "http").arg(m_port).arg(path);
}

int LoopbackSite::hits(const QString& path) const {
    std::lock_guard lock(m_mutex);
    return m_hits.value(path);
}

QString LoopbackSite::cookieSentFor(const QString& path) const {
    std::lock_guard lock(m_mutex);
    return m_cookies.value(path);
}

void LoopbackSite::forgetRequests() {
    std::lock_guard lock(m_mutex);
    m_hits.clear();
    m_cookies.clear();
}

void LoopbackSite::hold(bool holding) {
    {
        std::lock_guard lock(m_mutex);
        m_holding = holding;
    }
    m_released.notify_all();
}

void LoopbackSite::waitWhileHeld() {
    std::unique_lock lock(m_mutex);
    // The condition is checked before sleeping and after each wake-up, so an unheld site returns
    // at once and a stray wake-up does no harm.
    m_released.wait(lock, [this] { return !m_holding || m_stopping; });
}
