// The benchmarks' loopback backend and dashboard site. Answers like the real backend for
// the screens the benchmarks open, and adds up the time its handlers spend so that a
// measurement can leave the backend's own time out.
//
//   POST /service/api/desktop   sign-in; MerchantID "bench-profiles" gets pageId 1, others 0
//   POST /service/api/UserHome  three saved profiles, or as many as /bench/profiles asked for
//   GET  /bench/profiles?count=N   the number of profiles the next lists hold
//   GET  /desktoplogin          the dashboard's sign-in page
//   GET  /ip                    the caller's address
//   GET  /bench/backend         "<handler ns> <page hits>" since the last call; resets both
#include <httplib.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

httplib::Server* runningServer = nullptr;
std::atomic<long long> handlerNs{0};
std::atomic<long long> pageHits{0};
std::string ownAddress;

void stopOnSignal(int) {
    if (runningServer)
        runningServer->stop();
}

const char* signInPage = R"html(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Merchant Dashboard - Sign in</title>
<style>body{font-family:sans-serif;background:#f4f6fa;margin:0}
main{max-width:560px;margin:80px auto;background:#fff;border-radius:12px;padding:32px;box-shadow:0 2px 8px #0002}
h1{color:#1565c0}</style></head>
<body><main><h1>Merchant Dashboard</h1><p id="status">Signing in&hellip;</p></main>
<script>
const code = location.search.slice(1);
document.getElementById('status').textContent = code ? 'Signed in with link code ' + decodeURIComponent(code) : 'Welcome';
</script></body></html>)html";

template <typename Handler> httplib::Server::Handler timed(Handler handler) {
    return [handler](const httplib::Request& req, httplib::Response& res) {
        const auto start = std::chrono::steady_clock::now();
        handler(req, res);
        handlerNs +=
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                .count();
    };
}

// The profiles reply lists this many profiles; /bench/profiles?count=N changes it.
std::atomic<int> profileCount{3};

// The reply for a count, made once: the long list's measurements leave the backend's time
// out, but it should not be the bulk of the run.
std::string profilesReply(int count) {
    static std::mutex lock;
    static std::map<int, std::string> made;
    const std::lock_guard guard(lock);
    auto& reply = made[count];
    if (reply.empty()) {
        QJsonArray list;
        for (int i = 1; i <= count; ++i) {
            list.append(QJsonObject{{"LoginName", QStringLiteral("bench-merchant-%1").arg(i)},
                                    {"windows", "Windows 10 Pro"},
                                    {"datetime", "2026-01-01 09:00"},
                                    {"linkCode", QStringLiteral("lc-bench-%1").arg(i)}});
        }
        reply = QJsonDocument(QJsonObject{{"code", "200"}, {"message", list}})
                    .toJson(QJsonDocument::Compact)
                    .toStdString();
    }
    return reply;
}

void answer(httplib::Response& res, const QJsonObject& reply) {
    res.set_content(QJsonDocument(reply).toJson(QJsonDocument::Compact).toStdString(),
                    "application/json; charset=utf-8");
}

} // namespace

int main(int argc, char* argv[]) {
    int port = 8490;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc)
            port = std::atoi(argv[++i]);
    }
    ownAddress = "http://127.0.0.1:" + std::to_string(port);

    httplib::Server server;
    server.Get("/desktoplogin", timed([](const httplib::Request&, httplib::Response& res) {
                   ++pageHits;
                   res.set_content(signInPage, "text/html; charset=utf-8");
               }));
    server.Get("/ip", timed([](const httplib::Request& req, httplib::Response& res) {
                   res.set_content(req.remote_addr, "text/plain");
               }));
    server.Post("/service/api/desktop", timed([](const httplib::Request& req, httplib::Response& res) {
                    const auto request =
                        QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
                    const bool profiles = request.value(u"MerchantID").toString() == u"bench-profiles";
                    answer(res, {{"code", "200"},
                                 {"message", "Signed in"},
                                 {"pageId", profiles ? 1 : 0},
                                 {"link", QString::fromStdString(ownAddress + "/desktoplogin?lc-bench")}});
                }));
    server.Post("/service/api/UserHome", timed([](const httplib::Request&, httplib::Response& res) {
                    res.set_content(profilesReply(profileCount), "application/json; charset=utf-8");
                }));
    server.Get("/bench/profiles", [](const httplib::Request& req, httplib::Response& res) {
        profileCount = std::atoi(req.get_param_value("count").c_str());
        res.set_content(std::to_string(profileCount.load()), "text/plain");
    });
    // A reply near the client's 16 MiB ceiling, made once: the reading benchmark times the
    // client, not the server.
    static const std::string large(15 * 1024 * 1024, 'x');
    server.Get("/bench/large", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(large, "application/octet-stream");
    });
    server.Get("/bench/backend", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::to_string(handlerNs.exchange(0)) + " " + std::to_string(pageHits.exchange(0)),
                        "text/plain");
    });

    if (!server.bind_to_port("127.0.0.1", port)) {
        std::fprintf(stderr, "bench server: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    runningServer = &server;
    std::signal(SIGINT, stopOnSignal);
    std::signal(SIGTERM, stopOnSignal);
    std::printf("listening %d\n", port);
    std::fflush(stdout);
    return server.listen_after_bind() ? 0 : 1;
}
