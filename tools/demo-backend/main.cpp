// The demo backend: binds to loopback only and serves the backend API, the dashboard
// site's sign-in page and the address echo. Its port is also the demo build's reachability
// target. Profiles live in memory, per computer, for as long as it runs.
//
// Demo credentials (Merchant ID / Merchant Key / Content Key, any mobile number):
//   demo-dashboard / demo-key / demo-content  signs in and opens the dashboard
//   demo-profiles  / demo-key / demo-content  signs in and opens the profiles screen
// Anything else is refused with code "401".
#include <httplib.h>

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QRandomGenerator>
#include <QString>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

httplib::Server* runningServer = nullptr;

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

const char* jsonType = "application/json; charset=utf-8";

struct Merchant {
    QString key;
    QString contentKey;
    int pageId;
};

const QMap<QString, Merchant> merchants = {
    {QStringLiteral("demo-dashboard"), {QStringLiteral("demo-key"), QStringLiteral("demo-content"), 0}},
    {QStringLiteral("demo-profiles"), {QStringLiteral("demo-key"), QStringLiteral("demo-content"), 1}},
};

struct Profile {
    QString loginName;
    QString windows;
    QString datetime;
    QString linkCode;
};

// Profiles per computer, known by the facts every request carries.
std::mutex profilesLock;
QMap<QString, QList<Profile>> profilesByComputer;

QString computerKey(const QJsonObject& request) {
    return request.value(u"computerName").toString() + u'|' + request.value(u"deviceId").toString();
}

QString newLinkCode() {
    return QStringLiteral("lc-%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
}

void answer(httplib::Response& res, const QJsonObject& reply) {
    res.set_content(QJsonDocument(reply).toJson(QJsonDocument::Compact).toStdString(), jsonType);
}

bool parseRequest(const httplib::Request& req, httplib::Response& res, QJsonObject& request) {
    const auto document = QJsonDocument::fromJson(QByteArray::fromStdString(req.body));
    if (document.isObject()) {
        request = document.object();
        return true;
    }
    res.status = 400;
    answer(res, {{"code", "400"}, {"message", "The request is not a JSON object"}});
    return false;
}

void login(const httplib::Request& req, httplib::Response& res, const QString& dashboardBase) {
    QJsonObject request;
    if (!parseRequest(req, res, request))
        return;
    const auto merchantId = request.value(u"MerchantID").toString();
    const auto merchant = merchants.constFind(merchantId);
    if (merchant == merchants.cend() || request.value(u"MerchantKey").toString() != merchant->key ||
        request.value(u"ContentKey").toString() != merchant->contentKey) {
        answer(res, {{"code", "401"}, {"message", "Invalid Merchant ID, Merchant Key or Content Key"}});
        return;
    }

    QString linkCode;
    {
        const std::lock_guard lock(profilesLock);
        auto& profiles = profilesByComputer[computerKey(request)];
        const auto now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        const auto windows = request.value(u"productName").toString();
        auto existing = std::find_if(profiles.begin(), profiles.end(),
                                     [&](const Profile& profile) { return profile.loginName == merchantId; });
        if (existing == profiles.end()) {
            profiles.append({merchantId, windows, now, newLinkCode()});
            existing = profiles.end() - 1;
        } else {
            existing->windows = windows;
            existing->datetime = now;
        }
        linkCode = existing->linkCode;
    }
    answer(res, {{"code", "200"},
                 {"message", "Signed in"},
                 {"pageId", merchant->pageId},
                 {"link", dashboardBase + QStringLiteral("/desktoplogin?") + linkCode}});
}

void userHome(const httplib::Request& req, httplib::Response& res) {
    QJsonObject request;
    if (!parseRequest(req, res, request))
        return;
    const std::lock_guard lock(profilesLock);
    auto& profiles = profilesByComputer[computerKey(request)];

    if (request.contains(u"remove")) {
        const auto linkCode = request.value(u"remove");
        const auto removed = profiles.removeIf(
            [&](const Profile& profile) { return QJsonValue(profile.linkCode) == linkCode; });
        if (removed == 0) {
            answer(res, {{"code", "404"}, {"message", "No such profile on this computer"}});
            return;
        }
        answer(res, {{"code", "200"}, {"message", "Profile removed"}});
        return;
    }

    QJsonArray list;
    for (const auto& profile : profiles) {
        list.append(QJsonObject{{"LoginName", profile.loginName},
                                {"windows", profile.windows},
                                {"datetime", profile.datetime},
                                {"linkCode", profile.linkCode}});
    }
    answer(res, {{"code", "200"}, {"message", list}});
}

} // namespace

int main(int argc, char* argv[]) {
    int port = 8470;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc)
            port = std::atoi(argv[++i]);
    }
    QString ownAddress;

    httplib::Server server;
    server.Get("/desktoplogin", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(signInPage, "text/html; charset=utf-8");
    });
    server.Get("/health",
               [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    server.Post("/service/api/desktop", [&ownAddress](const httplib::Request& req, httplib::Response& res) {
        login(req, res, ownAddress);
    });
    server.Post("/service/api/UserHome", userHome);
    // The address echo: the caller's address as plain text, which here is always loopback.
    server.Get("/ip", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.remote_addr, "text/plain");
    });

    // Loopback only: the demo never listens on a public interface. Port 0 takes a free one.
    if (port == 0)
        port = server.bind_to_any_port("127.0.0.1");
    else if (!server.bind_to_port("127.0.0.1", port))
        port = -1;
    if (port <= 0) {
        std::fprintf(stderr, "demo backend: cannot listen on 127.0.0.1\n");
        return 1;
    }
    ownAddress = QStringLiteral("http://127.0.0.1:%1").arg(port);

    runningServer = &server;
    std::signal(SIGINT, stopOnSignal);
    std::signal(SIGTERM, stopOnSignal);
    // Printed once the port is bound: whoever starts the backend may connect from then on.
    std::printf("demo backend listening on %s\n", ownAddress.toUtf8().constData());
    std::fflush(stdout);
    return server.listen_after_bind() ? 0 : 1;
}
