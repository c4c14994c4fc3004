// The demo backend: binds to loopback only and serves the backend API, a small dashboard
// site (sign-in page, orders with a notification, products, settings, a full-screen element,
// a pop-up, a slow page, an export page of downloads, pages that fail) and the address echo. With
// --log FILE it writes a line per request there. Its port is also the demo build's reachability
// target. Profiles live in memory, per computer, for as long as it runs.
//
// Demo credentials (Merchant ID / Merchant Key / Content Key, any mobile number):
//   demo-dashboard / demo-key / demo-content  signs in and opens the dashboard
//   demo-profiles  / demo-key / demo-content  signs in and opens the profiles screen
//   demo-slow      / demo-key / demo-content  the same after a three-second wait
//   demo-encoded   / demo-key / demo-content  opens the profiles screen; its profile's link
//                                             code needs encoding in an address
//   demo-numeric   / demo-key / demo-content  opens the profiles screen; its profile's link
//                                             code is the JSON number 12345678901234567890
//   demo-refused   (any keys)                 refused with status 400 and a message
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
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace {

httplib::Server* runningServer = nullptr;

void stopOnSignal(int) {
    if (runningServer)
        runningServer->stop();
}

// The dashboard site: a nav bar over a few pages, all inline, nothing fetched from elsewhere.
// The nav links and each page's action button sit at fixed places, where the end-to-end
// test clicks them.
const char* pageHead = R"html(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Merchant Dashboard - %TITLE%</title>
<style>
body{font-family:sans-serif;background:#f4f6fa;margin:0;color:#1d2433}
nav{display:flex;gap:4px;background:#0d47a1;padding:0 16px;height:46px}
nav a{color:#fff;text-decoration:none;width:110px;line-height:46px;text-align:center;font-size:15px}
nav a:hover,nav a.here{background:#1565c0}
main{max-width:760px;margin:40px auto;background:#fff;border-radius:12px;padding:32px;box-shadow:0 2px 8px #0002}
h1{color:#1565c0;margin-top:0}
table{border-collapse:collapse;width:100%}td,th{border-bottom:1px solid #dde;padding:8px;text-align:left}
button{background:#1565c0;color:#fff;border:0;border-radius:6px;padding:10px 18px;font-size:15px;cursor:pointer}
.action{position:fixed;right:24px;top:70px;width:160px;height:40px;padding:0}
.action.second{top:120px}
#stage{background:#102a43;color:#fff;border-radius:8px;height:220px;display:flex;align-items:center;justify-content:center;font-size:28px;margin:16px 0}
#stage:fullscreen{border-radius:0;font-size:64px}
</style></head>
<body><nav><a href="/desktoplogin">Sign-in</a><a href="/orders">Orders</a><a href="/products">Products</a>
<a href="/settings">Settings</a><a href="/media">Media</a><a href="/popup">Pop-up</a><a href="/slow">Slow page</a>
<a href="/export">Export</a><a href="/faults">Faults</a></nav>
<main><h1>%TITLE%</h1>
)html";

const char* pageFoot = R"html(</main>
<script>for(const a of document.querySelectorAll('nav a'))if(a.pathname===location.pathname)a.className='here';</script>
</body></html>)html";

struct SitePage {
    const char* path;
    const char* title;
    const char* body;
};

const SitePage sitePages[] = {
    {"/desktoplogin", "Merchant Dashboard", R"html(<p id="status">Signing in&hellip;</p>
<script>
// The link code is the whole query, percent-encoded. One that is not (a bare % or #) is
// shown as it came, so that a wrongly built address shows here.
const query = location.search.slice(1);
let code = query;
try { code = decodeURIComponent(query); } catch (e) { code = query + ' (not percent-encoded)'; }
const status = document.getElementById('status');
if (query) {
  status.textContent = 'Signed in with link code ';
  const shown = document.createElement('code');
  shown.id = 'linkCode';
  shown.textContent = code;
  status.appendChild(shown);
} else {
  status.textContent = 'Welcome';
}
</script>)html"},
    {"/orders", "Orders", R"html(<table><tr><th>Order</th><th>Customer</th><th>Total</th><th>Status</th></tr>
<tr><td>#1042</td><td>A. Rivera</td><td>$84.10</td><td>Paid</td></tr>
<tr><td>#1041</td><td>M. Chen</td><td>$12.00</td><td>Shipped</td></tr>
<tr><td>#1040</td><td>K. Osei</td><td>$230.75</td><td>Refunded</td></tr></table>
<button id="notify" class="action" onclick="notifyNewOrder()">Notify</button>
<p id="notifyStatus"></p>
<script>
// What the live dashboard does when an order comes in.
function notifyNewOrder() {
  Notification.requestPermission().then(answer => {
    document.getElementById('notifyStatus').textContent = 'Notifications: ' + answer;
    if (answer === 'granted')
      new Notification('New order', {body: 'Order #1043 from J. Doe: $12.50'});
  });
}
</script>)html"},
    {"/products", "Products", R"html(<table><tr><th>Product</th><th>Stock</th><th>Price</th></tr>
<tr><td>Coffee beans 1 kg</td><td>38</td><td>$21.00</td></tr>
<tr><td>Paper filters</td><td>240</td><td>$3.50</td></tr>
<tr><td>Ceramic mug</td><td>12</td><td>$9.90</td></tr></table>)html"},
    {"/settings", "Settings",
     R"html(<p>Store name: Demo Coffee</p><p>Currency: USD</p><p>Receipts: by e-mail</p>)html"},
    {"/media", "Media",
     R"html(<div id="stage" onclick="if (document.fullscreenElement) document.exitFullscreen()">Promotional video</div>
<button id="full" class="action" onclick="document.getElementById('stage').requestFullscreen()">Full screen</button>
<p>In full screen, a click on the picture leaves it.</p>)html"},
    {"/popup", "Pop-up", R"html(<p>The receipt opens in a window of its own.</p>
<button id="open" class="action" onclick="window.open('/receipt', 'receipt', 'width=480,height=360')">Open receipt</button>)html"},
    // A shop's receipt as narrow as a till roll. On paper only the roll is printed: no nav
    // bar, heading, card or Print button.
    {"/receipt", "Receipt", R"html(<style>
.roll{font:13px/1.35 "DejaVu Sans Mono",monospace;color:#111;max-width:300px}
.roll h2{font-size:18px;text-align:center;margin:0 0 2px}
.centre{text-align:center}.rule{border-top:1px dashed #111;margin:6px 0}
.row{display:flex;justify-content:space-between;gap:8px}.qty{padding-left:12px;color:#333}
.total{font-size:17px;font-weight:bold}
@media print{nav,h1,.action{display:none}body{background:#fff}
main{margin:0;padding:0;box-shadow:none;border-radius:0;max-width:none}.roll{max-width:none}}
</style><div class="roll">
<h2>Demo Coffee</h2>
<div class="centre">12 Harbour Street<br>Springfield 40417<br>Tel. 555 0142</div>
<div class="rule"></div>
<div class="row"><span>Order #1042</span><span>2026-12-17 09:41</span></div>
<div class="row"><span>Till 2</span><span>Served by Sam</span></div>
<div class="row"><span>Customer</span><span>A. Rivera</span></div>
<div class="rule"></div>
<div>Espresso beans 1 kg</div><div class="row"><span class="qty">1 x 21.00</span><span>21.00</span></div>
<div>Paper filters, 100</div><div class="row"><span class="qty">2 x 3.50</span><span>7.00</span></div>
<div>Ceramic mug, blue</div><div class="row"><span class="qty">2 x 9.90</span><span>19.80</span></div>
<div>Oat milk 1 l</div><div class="row"><span class="qty">3 x 2.95</span><span>8.85</span></div>
<div>Butter croissant</div><div class="row"><span class="qty">4 x 2.80</span><span>11.20</span></div>
<div>Blueberry muffin</div><div class="row"><span class="qty">2 x 3.10</span><span>6.20</span></div>
<div>Cold brew 330 ml</div><div class="row"><span class="qty">1 x 4.20</span><span>4.20</span></div>
<div class="rule"></div>
<div class="row"><span>Subtotal</span><span>78.25</span></div>
<div class="row"><span>Loyalty discount</span><span>-0.38</span></div>
<div class="row"><span>Sales tax 8 %</span><span>6.23</span></div>
<div class="rule"></div>
<div class="row total"><span>TOTAL USD</span><span>$84.10</span></div>
<div class="rule"></div>
<div class="row"><span>Paid by card</span><span>84.10</span></div>
<div class="row"><span>Visa</span><span>**** 4242</span></div>
<div class="row"><span>Authorisation</span><span>A7Q2K9</span></div>
<div class="row"><span>Change</span><span>0.00</span></div>
<div class="rule"></div>
<div class="centre">Items: 15 &middot; Loyalty points: +84<br>Tax no. US-0042-7731</div>
<div class="rule"></div>
<div class="centre">Thank you for your visit!<br>Returns within 30 days<br>with this receipt.</div>
<div class="centre">*1042-0917-2*</div>
</div>
<button id="print" class="action" onclick="window.print()">Print</button>)html"},
};

std::string sitePage(const SitePage& page) {
    std::string html = pageHead;
    const std::string marker = "%TITLE%";
    for (auto at = html.find(marker); at != std::string::npos; at = html.find(marker))
        html.replace(at, marker.size(), page.title);
    return html + page.body + pageFoot;
}

// Pages that fail, for the browser's notices: one whose renderer ends, one whose server
// cannot be reached. The second stays on the dashboard's own origin, where the navigation
// rules let a link go, and resets the connection that asks for it.
const SitePage faultsPage{"/faults", "Faults",
                          R"html(<p>Pages that fail, to see what the merchant is told.</p>
<p><a id="broken" href="/broken">A page that stops working</a>: its script grows an array past the
engine's limit (under a gigabyte, a few seconds), which ends the page's renderer.</p>
<p><a id="unreachable" href="/unreachable">A page that cannot be reached</a>: the server resets
the connection.</p>
<button class="action" onclick="location.href='/broken'">Stop working</button>
<button class="action second" onclick="location.href='/unreachable'">Unreachable</button>)html"};

const SitePage brokenPage{"/broken", "Broken page", R"html(<p>This page is about to stop working.</p>
<script>setTimeout(() => { const hoard = []; for (;;) hoard.push(0.5); }, 500);</script>)html"};

// Resets the connection that carries the request: the server's side of it has the request's
// ports. POSIX only; elsewhere the request is answered with an empty reply.
void resetConnection(const httplib::Request& req) {
#ifndef _WIN32
    for (int fd = 0; fd < 1024; ++fd) {
        sockaddr_in local{}, peer{};
        socklen_t localSize = sizeof local, peerSize = sizeof peer;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0 ||
            local.sin_family != AF_INET || ntohs(local.sin_port) != req.local_port ||
            ntohs(peer.sin_port) != req.remote_port)
            continue;
        // Disconnecting an established TCP socket sends a reset; the server closes the
        // descriptor itself later, as it always does.
        sockaddr unspecified{};
        unspecified.sa_family = AF_UNSPEC;
        ::connect(fd, &unspecified, sizeof unspecified);
        return;
    }
#else
    (void)req;
#endif
}

const char* jsonType = "application/json; charset=utf-8";

struct Merchant {
    QString key;
    QString contentKey;
    int pageId;
    int replySeconds = 0;
    // The link code of its profile as a JSON token; a new random text when empty.
    QByteArray linkCodeJson;
};

const QMap<QString, Merchant> merchants = {
    {QStringLiteral("demo-dashboard"),
     {QStringLiteral("demo-key"), QStringLiteral("demo-content"), 0, 0, {}}},
    {QStringLiteral("demo-profiles"), {QStringLiteral("demo-key"), QStringLiteral("demo-content"), 1, 0, {}}},
    // Answers after three seconds, long enough to see the busy overlay.
    {QStringLiteral("demo-slow"), {QStringLiteral("demo-key"), QStringLiteral("demo-content"), 1, 3, {}}},
    // Each character here means something else in an address unless it is encoded.
    {QStringLiteral("demo-encoded"),
     {QStringLiteral("demo-key"), QStringLiteral("demo-content"), 1, 0,
      QByteArray(R"("Caf\u00e9 #7 & 100% s\u00fbr + m\u00e1s")")}},
    // More digits than a double holds: a client that reads it as one sends back another number.
    {QStringLiteral("demo-numeric"),
     {QStringLiteral("demo-key"), QStringLiteral("demo-content"), 1, 0, QByteArray("12345678901234567890")}},
};

// A suspended account: refused with a status of 400 and a message that says why.
const QString refusedMerchant = QStringLiteral("demo-refused");
const QString refusalMessage = QStringLiteral("This merchant account is suspended.");

struct Profile {
    QString loginName;
    QString windows;
    QString datetime;
    QByteArray linkCodeJson; // as sent in the list, and as a removal must send it back
};

// Profiles per computer, known by the facts every request carries.
std::mutex profilesLock;
QMap<QString, QList<Profile>> profilesByComputer;

QString computerKey(const QJsonObject& request) {
    return request.value(u"computerName").toString() + u'|' + request.value(u"deviceId").toString();
}

QByteArray jsonText(const QString& text) {
    const auto array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

QByteArray newLinkCode() {
    return jsonText(
        QStringLiteral("lc-%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0')));
}

// What the dashboard's address carries: a text as itself, a number as its digits.
QString linkCodeText(const QByteArray& linkCodeJson) {
    const auto value = QJsonDocument::fromJson("[" + linkCodeJson + "]").array().at(0);
    return value.isString() ? value.toString() : QString::fromLatin1(linkCodeJson);
}

// The value of "remove" in a removal body exactly as written: QJsonDocument would turn a
// long number into a double and lose the digits that tell it apart.
QByteArray removedLinkCodeJson(const std::string& body) {
    const auto json = QByteArray::fromStdString(body);
    const QByteArray key = "\"remove\":";
    const auto at = json.indexOf(key);
    if (at < 0)
        return {};
    auto end = at + key.size();
    if (end < json.size() && json[end] == '"') {
        for (++end; end < json.size() && json[end] != '"'; ++end) {
            if (json[end] == '\\')
                ++end;
        }
        ++end;
    } else {
        while (end < json.size() && json[end] != ',' && json[end] != '}')
            ++end;
    }
    return json.mid(at + key.size(), end - at - key.size());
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
    if (merchantId == refusedMerchant) {
        res.status = 400;
        answer(res, {{"code", "400"}, {"message", refusalMessage}});
        return;
    }
    const auto merchant = merchants.constFind(merchantId);
    if (merchant == merchants.cend() || request.value(u"MerchantKey").toString() != merchant->key ||
        request.value(u"ContentKey").toString() != merchant->contentKey) {
        answer(res, {{"code", "401"}, {"message", "Invalid Merchant ID, Merchant Key or Content Key"}});
        return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(merchant->replySeconds));

    QByteArray linkCodeJson;
    {
        const std::lock_guard lock(profilesLock);
        auto& profiles = profilesByComputer[computerKey(request)];
        const auto now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        const auto windows = request.value(u"productName").toString();
        auto existing = std::find_if(profiles.begin(), profiles.end(),
                                     [&](const Profile& profile) { return profile.loginName == merchantId; });
        if (existing == profiles.end()) {
            profiles.append({merchantId, windows, now,
                             merchant->linkCodeJson.isEmpty() ? newLinkCode() : merchant->linkCodeJson});
            existing = profiles.end() - 1;
        } else {
            existing->windows = windows;
            existing->datetime = now;
        }
        linkCodeJson = existing->linkCodeJson;
    }
    // The whole query is the link code, percent-encoded.
    const auto query = QString::fromLatin1(QUrl::toPercentEncoding(linkCodeText(linkCodeJson)));
    answer(res, {{"code", "200"},
                 {"message", "Signed in"},
                 {"pageId", merchant->pageId},
                 {"link", dashboardBase + QStringLiteral("/desktoplogin?") + query}});
}

void userHome(const httplib::Request& req, httplib::Response& res) {
    QJsonObject request;
    if (!parseRequest(req, res, request))
        return;
    const std::lock_guard lock(profilesLock);
    auto& profiles = profilesByComputer[computerKey(request)];

    if (request.contains(u"remove")) {
        // A text matches by its value, however it was escaped; a number only by its digits.
        const auto removedJson = removedLinkCodeJson(req.body);
        const auto removedValue = request.value(u"remove");
        const auto removed = profiles.removeIf([&](const Profile& profile) {
            if (profile.linkCodeJson.startsWith('"'))
                return removedValue.isString() &&
                       removedValue.toString() == linkCodeText(profile.linkCodeJson);
            return removedJson == profile.linkCodeJson;
        });
        if (removed == 0) {
            answer(res, {{"code", "404"}, {"message", "No such profile on this computer"}});
            return;
        }
        answer(res, {{"code", "200"}, {"message", "Profile removed"}});
        return;
    }

    // Written out by hand: a numeric link code goes as its token, which QJsonDocument would
    // turn into a double.
    QByteArray list;
    for (const auto& profile : profiles) {
        if (!list.isEmpty())
            list += ',';
        list += "{\"LoginName\":" + jsonText(profile.loginName) +
                ",\"windows\":" + jsonText(profile.windows) + ",\"datetime\":" + jsonText(profile.datetime) +
                ",\"linkCode\":" + profile.linkCodeJson + "}";
    }
    res.set_content(("{\"code\":\"200\",\"message\":[" + list + "]}").toStdString(), jsonType);
}

// One line per request for the end-to-end tests: method, path, status, the sign-in page's
// link code, and of the API calls the merchant, the removed link code and the reply's code.
// Keys never appear.
std::mutex logLock;

std::string requestLine(const httplib::Request& req, const httplib::Response& res) {
    auto line = req.method + ' ' + req.path + ' ' + std::to_string(res.status);
    const auto request = QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
    if (request.contains(u"MerchantID"))
        line += " merchant=" + request.value(u"MerchantID").toString().toStdString();
    if (request.contains(u"remove")) {
        const auto removed = request.value(u"remove");
        line += " remove=" + (removed.isString() ? removed.toString().toStdString()
                                                 : removedLinkCodeJson(req.body).toStdString());
    } else if (req.path == "/service/api/UserHome") {
        line += " list";
    } else if (req.path == "/desktoplogin" && req.target.find('?') != std::string::npos) {
        // The link code the sign-in page was opened with, decoded, to tell profiles apart.
        const auto query = QByteArray::fromStdString(req.target.substr(req.target.find('?') + 1));
        line += " linkCode=" + QUrl::fromPercentEncoding(query).toStdString();
    }
    const auto reply = QJsonDocument::fromJson(QByteArray::fromStdString(res.body)).object();
    if (reply.contains(u"code"))
        line += " code=" + reply.value(u"code").toString().toStdString();
    return line;
}

// The export page and its three downloads: orders as CSV, an invoice as PDF, and a large
// file trickled over several seconds, long enough to watch its progress and cancel it.
namespace exports {

const char* ordersCsv = "Order,Customer,Total,Status\r\n#1042,A. Rivera,84.10,Paid\r\n"
                        "#1041,M. Chen,12.00,Shipped\r\n#1040,K. Osei,230.75,Refunded\r\n";

// A one-page PDF with a line of text, its cross-reference table counted here.
std::string invoicePdf() {
    const std::string content = "BT /F1 18 Tf 72 720 Td (Invoice #1042: $84.10, paid by card.) Tj ET";
    const std::string objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
        " /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    std::string pdf = "%PDF-1.4\n";
    std::string xref = "xref\n0 6\n0000000000 65535 f \n";
    int number = 0;
    for (const auto& object : objects) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", pdf.size());
        xref += entry;
        pdf += std::to_string(++number) + " 0 obj\n" + object + "\nendobj\n";
    }
    const auto xrefAt = pdf.size();
    return pdf + xref + "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xrefAt) +
           "\n%%EOF\n";
}

constexpr std::size_t slowSize = 400 * 1024;
constexpr std::size_t slowPiece = 8 * 1024;

void attachment(httplib::Response& res, const char* fileName) {
    res.set_header("Content-Disposition", std::string("attachment; filename=\"") + fileName + '"');
}

void addRoutes(httplib::Server& server) {
    server.Get("/export", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(sitePage({"/export", "Export", R"html(<p>Download this month's records.</p>
<ul><li><a id="csv" href="/export/orders.csv">Orders (CSV)</a></li>
<li><a id="pdf" href="/export/invoice.pdf">Invoice #1042 (PDF)</a></li>
<li><a id="history" href="/export/order-history.txt">Order history (400 KB, slow)</a></li></ul>
<button class="action" onclick="location.href='/export/orders.csv'">Export orders</button>
<button class="action second" onclick="location.href='/export/order-history.txt'">Order history</button>)html"}),
                        "text/html; charset=utf-8");
    });
    server.Get("/export/orders.csv", [](const httplib::Request&, httplib::Response& res) {
        attachment(res, "orders.csv");
        res.set_content(ordersCsv, "text/csv; charset=utf-8");
    });
    server.Get("/export/invoice.pdf", [](const httplib::Request&, httplib::Response& res) {
        attachment(res, "invoice-1042.pdf");
        res.set_content(invoicePdf(), "application/pdf");
    });
    // About eight seconds: a piece every 160 ms.
    server.Get("/export/order-history.txt", [](const httplib::Request&, httplib::Response& res) {
        attachment(res, "order-history.txt");
        res.set_content_provider(slowSize, "text/plain; charset=utf-8",
                                 [](std::size_t, std::size_t length, httplib::DataSink& sink) {
                                     std::this_thread::sleep_for(std::chrono::milliseconds(160));
                                     std::string piece(std::min(length, slowPiece), '.');
                                     for (std::size_t at = 63; at < piece.size(); at += 64)
                                         piece[at] = '\n';
                                     return sink.write(piece.data(), piece.size());
                                 });
    });
}

} // namespace exports

} // namespace

int main(int argc, char* argv[]) {
    int port = 8470;
    const char* logPath = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc)
            port = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--log") == 0 && i + 1 < argc)
            logPath = argv[++i];
    }
    QString ownAddress;

    httplib::Server server;
    for (const auto& page : sitePages) {
        server.Get(page.path, [html = sitePage(page)](const httplib::Request&, httplib::Response& res) {
            res.set_content(html, "text/html; charset=utf-8");
        });
    }
    // Holds its reply for a while (?seconds=N, 6 by default, at most 30), as a busy site does.
    server.Get("/slow", [](const httplib::Request& req, httplib::Response& res) {
        const int seconds = req.has_param("seconds")
                                ? std::clamp(std::atoi(req.get_param_value("seconds").c_str()), 0, 30)
                                : 6;
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        res.set_content(sitePage({"/slow", "Slow page", "<p>This page took a few seconds to arrive.</p>"}),
                        "text/html; charset=utf-8");
    });
    for (const auto& page : {faultsPage, brokenPage}) {
        server.Get(page.path, [html = sitePage(page)](const httplib::Request&, httplib::Response& res) {
            res.set_content(html, "text/html; charset=utf-8");
        });
    }
    server.Get("/unreachable", [](const httplib::Request& req, httplib::Response&) { resetConnection(req); });
    exports::addRoutes(server);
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

    std::FILE* log = nullptr;
    if (logPath) {
        log = std::fopen(logPath, "a");
        if (!log) {
            std::fprintf(stderr, "demo backend: cannot open %s\n", logPath);
            return 1;
        }
        server.set_logger([log](const httplib::Request& req, const httplib::Response& res) {
            const auto line = requestLine(req, res);
            const std::lock_guard lock(logLock);
            std::fprintf(log, "%s\n", line.c_str());
            std::fflush(log);
        });
    }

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
#ifndef _WIN32
    // A reply written to a connection the client (or /unreachable) has dropped fails; it must
    // not end the backend.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    // Printed once the port is bound: whoever starts the backend may connect from then on.
    std::printf("demo backend listening on %s\n", ownAddress.toUtf8().constData());
    std::fflush(stdout);
    return server.listen_after_bind() ? 0 : 1;
}
