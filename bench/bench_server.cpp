// The benchmarks' loopback backend and dashboard site. Answers like the real backend for
// the screens the benchmarks open, and adds up the time its handlers spend so that a
// measurement can leave the backend's own time out.
//
//   POST /service/api/desktop   sign-in; MerchantID "bench-profiles" gets pageId 1, others 0
//   POST /service/api/UserHome  three saved profiles, or as many as /bench/profiles asked for
//   GET  /bench/profiles?count=N   the number of profiles the next lists hold
//   GET  /desktoplogin          the dashboard's sign-in page, or the counter's page
//   GET  /bench/dashboard?page=counter|signin   which of the two /desktoplogin serves
//   GET  /bench/receipt         the receipt the counter's page opens in a pop-up
//   GET  /ip                    the caller's address
//   GET  /bench/backend         "<handler ns> <page hits>" since the last call; resets both
//   GET  /bench/codes           how many different link codes the page hits asked for since
//                               the last call; resets it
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
#include <set>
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

// A dashboard at the counter: a receipt button at a fixed place (40, 40), 200 by 60 pixels,
// which opens the receipt in a window of its own.
const char* counterPage = R"html(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Merchant Dashboard - Counter</title>
<style>body{font-family:sans-serif;background:#f4f6fa;margin:0}
#receipt{position:absolute;left:40px;top:40px;width:200px;height:60px;margin:0;font-size:16px}
main{max-width:560px;margin:140px auto;background:#fff;border-radius:12px;padding:32px;box-shadow:0 2px 8px #0002}
h1{color:#1565c0}</style></head>
<body><button id="receipt" onclick="window.open('/bench/receipt', 'receipt', 'width=480,height=600')">Receipt</button>
<main><h1>Merchant Dashboard</h1><p id="status">At the counter</p></main>
<script>
const code = location.search.slice(1);
document.getElementById('status').textContent = 'Counter of ' + decodeURIComponent(code);
</script></body></html>)html";

// A till roll's receipt. Its title becomes "Receipt shown" at the second animation frame
// after it has loaded: by then the engine has produced a frame with the receipt in it. Both
// sides of the benchmark wait for that title.
const char* receiptPage = R"html(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Receipt</title>
<style>body{margin:0;padding:16px;background:#fff}
.roll{font:13px/1.35 "DejaVu Sans Mono",monospace;color:#111;max-width:300px}
.roll h2{font-size:18px;text-align:center;margin:0 0 2px}
.centre{text-align:center}.rule{border-top:1px dashed #111;margin:6px 0}
.row{display:flex;justify-content:space-between;gap:8px}.qty{padding-left:12px;color:#333}
.total{font-size:17px;font-weight:bold}</style></head>
<body><div class="roll">
<h2>Bench Coffee</h2>
<div class="centre">12 Harbour Street<br>Springfield 40417</div>
<div class="rule"></div>
<div class="row"><span>Order #1042</span><span>2026-12-17 09:41</span></div>
<div class="row"><span>Till 2</span><span>Served by Sam</span></div>
<div class="rule"></div>
<div>Espresso beans 1 kg</div><div class="row"><span class="qty">1 x 21.00</span><span>21.00</span></div>
<div>Paper filters, 100</div><div class="row"><span class="qty">2 x 3.50</span><span>7.00</span></div>
<div>Ceramic mug, blue</div><div class="row"><span class="qty">2 x 9.90</span><span>19.80</span></div>
<div>Oat milk 1 l</div><div class="row"><span class="qty">3 x 2.95</span><span>8.85</span></div>
<div>Butter croissant</div><div class="row"><span class="qty">4 x 2.80</span><span>11.20</span></div>
<div class="rule"></div>
<div class="row"><span>Subtotal</span><span>68.05</span></div>
<div class="row"><span>Sales tax 8 %</span><span>5.44</span></div>
<div class="row total"><span>TOTAL USD</span><span>$73.49</span></div>
<div class="rule"></div>
<div class="row"><span>Paid by card</span><span>73.49</span></div>
<div class="centre">Thank you for your visit!</div>
</div>
<script>
addEventListener('load', () => requestAnimationFrame(() => requestAnimationFrame(() => {
  document.title = 'Receipt shown';
})));
</script></body></html>)html";

// The link codes the dashboard's page was asked for, since /bench/codes last told them.
std::mutex codesLock;
std::set<std::string> askedCodes;

// What /desktoplogin serves: the sign-in page, or the counter's.
std::atomic<bool> counterDashboard{false};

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
    server.Get("/desktoplogin", timed([](const httplib::Request& req, httplib::Response& res) {
                   ++pageHits;
                   {
                       const std::lock_guard guard(codesLock);
                       askedCodes.insert(req.target.substr(req.target.find('?') + 1));
                   }
                   res.set_content(counterDashboard ? counterPage : signInPage, "text/html; charset=utf-8");
               }));
    server.Get("/bench/receipt", timed([](const httplib::Request&, httplib::Response& res) {
                   res.set_content(receiptPage, "text/html; charset=utf-8");
               }));
    server.Get("/bench/dashboard", [](const httplib::Request& req, httplib::Response& res) {
        counterDashboard = req.get_param_value("page") == "counter";
        res.set_content(counterDashboard ? "counter" : "signin", "text/plain");
    });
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
    server.Get("/bench/codes", [](const httplib::Request&, httplib::Response& res) {
        const std::lock_guard guard(codesLock);
        res.set_content(std::to_string(askedCodes.size()), "text/plain");
        askedCodes.clear();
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
