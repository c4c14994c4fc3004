#include "ControlParts.h"
#include "FakeWebControl.h"
#include "LoopbackSite.h"
#include "PageScript.h"
#include "TestSupport.h"
#include "browser/DashboardPage.h"
#include "browser/PageDialogs.h"
#include "browser/PopupWindows.h"
#include "browser/WebEngineControl.h"
#include "browser/WebProfiles.h"
#include "core/AppServices.h"
#include "core/Controllers/ServerReply.h"
#include "core/platform/NavigationRules.h"
#include "core/platform/WebDataLocation.h"
#include "ui/platform/BrowserEngine.h"
#include "ui/platform/EngineProcess.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QJsonValue>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

using namespace testsupport;
using LoadingState = WebControl::LoadingState;

namespace {

// Stands for a link code wherever the pages put one: no diagnostic line may show it.
const QString secret = QStringLiteral("SECRET");

// The pages of both sites; "OTHER" stands for the other origin's address.
QString sitePage(const QString& other, const QString& path, int hit = 1) {
    static const QHash<QString, QString> pages{
        {"/start",
         "<title>start</title><style>body{margin:0} a,button,input{display:block;height:28px;margin:2px}"
         "</style><body><script>window.mdClicks = 0; document.addEventListener('click', () => "
         "++window.mdClicks)</script>"
         "<a id='other' href='OTHER/landing?code=SECRET'>another site</a>"
         "<a id='same' href='/landing'>the dashboard</a>"
         "<a id='blank' target='_blank' href='OTHER/landing?code=SECRET'>another site, new window</a>"
         "<button id='scripted' onclick=\"location.href = 'OTHER/landing?code=SECRET'\">script</button>"
         "<form action='OTHER/landing' method='get'><input type='hidden' name='code' value='SECRET'>"
         "<button id='submit'>submit</button></form>"
         "<a id='custom' href='mdtest:open?code=SECRET'>custom scheme</a>"
         "<a id='searchms' href='search-ms:query=SECRET'>search</a>"
         "<button id='pop' onclick=\"window.open('/popup', '_blank', "
         "'width=400,height=300')\">pop-up</button>"
         "<button id='popother' onclick=\"window.open('OTHER/landing?code=SECRET')\">other pop-up</button>"
         "<input id='field' value='text'></body>"},
        {"/landing", "<title>landing</title>"},
        {"/redirect", "redirect:OTHER/landing?code=SECRET"},
        {"/toredirect",
         "<title>to redirect</title><body style='margin:0'><a id='go' href='/redirect'>go</a>"},
        {"/alert", "<title>alert</title>"},
        {"/leave", "<title>leave</title><body style='margin:0'><input id='field'><script>"
                   "window.onbeforeunload = e => { e.preventDefault(); e.returnValue = ''; }</script>"},
        {"/framealert", "<title>frame alert</title><iframe src='OTHER/alertme'></iframe>"},
        {"/alertme", "<script>alert('from the frame ' + location.href); confirm('sure?'); "
                     "prompt('name?')</script><title>alerted</title>"},
        {"/blanktop", "<title>blank top</title><body style='margin:0'><iframe id='frame' "
                      "style='position:fixed;left:0;top:40px;width:400px;height:300px;border:0' "
                      "src='OTHER/sendtop'></iframe>"},
        {"/sendtop", "<body style='margin:0'><button style='width:100%;height:300px' "
                     "onclick=\"top.location = 'about:blank'\">blank</button>"},
        {"/popup", "<title>Receipt</title>"},
        {"/refresh",
         "<title>refresh</title><meta http-equiv='refresh' content='0; url=OTHER/landing?code=SECRET'>"},
        {"/framed", "<title>framed</title><iframe src='OTHER/frame'></iframe>"},
        {"/frame", "<title>frame</title>"},
        {"/console", "<script>console.error('opened http://127.0.0.1/desktoplogin?SECRET then ?code=SECRET')"
                     "</script><title>console</title>"},
        {"/store", "<script>const v = location.search.slice(1); document.cookie = 'remember=' + v + "
                   "'; max-age=3600; path=/'; localStorage.setItem('v', v); document.title = 'stored ' + v"
                   "</script>"},
        {"/read", "<script>document.title = 'read ' + document.cookie + '|' + localStorage.getItem('v')"
                  "</script>"},
    };
    // Shown once, then the server sends it off to the other site.
    if (path == QLatin1String("/flip"))
        return hit == 1 ? QStringLiteral("<title>flip</title>")
                        : "redirect:" + other + "/landing?code=SECRET";
    return pages.value(path, QStringLiteral("<title>blank</title>")).replace(QStringLiteral("OTHER"), other);
}

// What the application hands to the system (QDesktopServices::openUrl), by scheme.
class SystemHandlers : public QObject {
    Q_OBJECT
public:
    static inline const QStringList schemes{"http",        "https", "mdtest", "search-ms",
                                            "ms-settings", "file",  "data"};

    SystemHandlers() {
        for (const auto& scheme : schemes)
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~SystemHandlers() override {
        for (const auto& scheme : schemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.append(url); }
};

// Collects Qt's log messages while it lives, and passes them on.
class LogCapture {
public:
    LogCapture() {
        messages.clear();
        s_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(s_previous); }
    static inline QStringList messages;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        messages.append(message);
        if (s_previous)
            s_previous(type, context, message);
    }
    static inline QtMessageHandler s_previous = nullptr;
};

bool loadIn(WebControl& control, const QString& url) {
    QSignalSpy states(&control, &WebControl::loadingStateChanged);
    if (QCoro::waitFor(control.loadUrl(url)))
        return false;
    return QTest::qWaitFor(
        [&] {
            return !states.isEmpty() &&
                   states.last().first().value<LoadingState>() == LoadingState::NavigationCompleted;
        },
        15000);
}

// An initialised control on the owner's profile for the key, its view on screen.
std::unique_ptr<WebEngineControl> openControl(WebProfiles& owner, const QString& key) {
    auto control = std::make_unique<WebEngineControl>(owner);
    control->setStorageKey(key);
    if (QCoro::waitFor(control->initialize()))
        return nullptr;
    control->view()->resize(800, 600);
    control->view()->show();
    if (!QTest::qWaitForWindowExposed(control->view()))
        return nullptr;
    return control;
}

QString pathOf(QWebEnginePage* page) {
    return page->url().path();
}

quint16 freePort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

bool listening(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(3000);
}

} // namespace

class TestBrowserPolicy : public QObject {
    Q_OBJECT

    std::unique_ptr<LoopbackSite> m_other;
    std::unique_ptr<LoopbackSite> m_dashboard;
    std::unique_ptr<SystemHandlers> m_system;
    QTemporaryDir m_storage;
    QTemporaryDir m_cache;
    std::unique_ptr<WebProfiles> m_profiles;
    std::unique_ptr<WebEngineControl> m_control;

    QString other(const QString& path) const { return m_other->url(path); }
    QString dashboard(const QString& path) const { return m_dashboard->url(path); }
    QWebEnginePage* page() const { return pageOf(*m_control); }
    QWidget* view() const { return m_control->view(); }

    // The browser has dealt with whatever the page asked for before it: a load of ours
    // comes after it and has completed.
    bool settle() { return loadIn(*m_control, dashboard("/landing?settled")); }

    QList<QUrl> openedWithScheme(const QStringList& schemes) const {
        QList<QUrl> urls;
        for (const auto& url : m_system->opened)
            if (schemes.contains(url.scheme()))
                urls.append(url);
        return urls;
    }

    // What the dashboard site sees and the page reads of its cookie and local storage.
    QString read(WebEngineControl& control) {
        m_dashboard->forgetRequests();
        if (!loadIn(control, dashboard("/read")))
            return QStringLiteral("<not loaded>");
        if (!QTest::qWaitFor([&] { return pageOf(control)->title().startsWith("read "); }, 5000))
            return QStringLiteral("<not read>");
        return pageOf(control)->title() + " / sent " + m_dashboard->cookieSentFor("/read");
    }
    bool store(WebEngineControl& control, const QString& value) {
        return loadIn(control, dashboard("/store?" + value)) &&
               QTest::qWaitFor([&] { return pageOf(control)->title() == "stored " + value; }, 5000);
    }
    static void close(std::unique_ptr<WebEngineControl>& control) {
        QCoro::waitFor(control->dispose());
        control.reset();
    }

    void verifyNoSecretIn(const DiagnosticCapture& diagnostics) {
        for (const auto& line : diagnostics.lines())
            QVERIFY2(!line.contains(secret), qPrintable(line));
    }

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        m_other = std::make_unique<LoopbackSite>(
            [](const QString& path, int hit) { return sitePage({}, path, hit); });
        const auto otherBase = m_other->url({});
        m_dashboard = std::make_unique<LoopbackSite>(
            [otherBase](const QString& path, int hit) { return sitePage(otherBase, path, hit); });
        m_system = std::make_unique<SystemHandlers>();
        auto& settings = AppServices::instance().settings;
        settings.dashboardBaseUrl = dashboard({});
        settings.dashboardAllowedOrigins = {};
        settings.engineFlagsFromEnvironment = false;
        m_profiles = std::make_unique<WebProfiles>(m_storage.path(), m_cache.path());
    }

    void init() {
        m_system->opened.clear();
        if (!m_control) {
            m_control = openControl(*m_profiles, QStringLiteral("policy"));
            QVERIFY(m_control);
        }
    }

    void cleanup() {
        // No test leaves a menu or a pop-up behind for the next.
        if (auto* menu = QApplication::activePopupWidget())
            menu->close();
        for (auto* popup : m_control ? m_control->popups().windows() : QList<DashboardWorkspace*>{})
            popup->close();
        if (m_control)
            QTRY_VERIFY(m_control->popups().windows().isEmpty());
    }

    void cleanupTestCase() {
        if (m_control)
            QCoro::waitFor(m_control->dispose());
        m_control.reset();
        QTRY_VERIFY(!m_profiles->isInUse(QStringLiteral("policy")));
        m_profiles.reset();
        m_system.reset();
        m_dashboard.reset();
        m_other.reset();
    }

    // --- Where the first address may be ------------------------------------------------

    void firstAddressIsChecked_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QStringList>("allowed");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("refusal");

        const QString https = "https://dashboard.example.com";
        const QString http = "http://127.0.0.1:8470";
        const QStringList pay{"https://pay.example.com", "https://sso.example.com:8443/ignored/path",
                              "http://plain.example.com", "not an origin", "ftp://files.example.com"};
        const QString foreign = "The address is not on the dashboard's site.";
        const QString notWeb = "Only web addresses can be opened here.";
        const QString invalid = "The address is not valid.";
        const QString insecure = "The address is not secure.";

        QTest::newRow("sign-in address") << https << pay << https + "/desktoplogin?abc"
                                         << "";
        QTest::newRow("letters in another case") << https << pay << "HTTPS://Dashboard.Example.COM/x"
                                                 << "";
        QTest::newRow("default port written out") << https << pay << "https://dashboard.example.com:443/x"
                                                  << "";
        QTest::newRow("allowed origin") << https << pay << "https://pay.example.com/checkout?id=1"
                                        << "";
        QTest::newRow("allowed origin with its port") << https << pay << "https://sso.example.com:8443/in"
                                                      << "";
        QTest::newRow("allowed host, other port") << https << pay << "https://sso.example.com/in" << foreign;
        QTest::newRow("another site") << https << pay << "https://evil.example/desktoplogin?abc" << foreign;
        QTest::newRow("dashboard as user name")
            << https << pay << "https://dashboard.example.com@evil.example/" << foreign;
        QTest::newRow("dashboard as subdomain")
            << https << pay << "https://dashboard.example.com.evil.example/" << foreign;
        QTest::newRow("http on an https dashboard")
            << https << pay << "http://dashboard.example.com/x" << insecure;
        QTest::newRow("http origin allowed only on http")
            << https << pay << "http://plain.example.com/" << insecure;
        QTest::newRow("http dashboard") << http << QStringList{} << http + "/desktoplogin?abc"
                                        << "";
        QTest::newRow("http dashboard, other port")
            << http << QStringList{} << "http://127.0.0.1:8471/" << foreign;
        QTest::newRow("http dashboard, other name")
            << http << QStringList{} << "http://localhost:8470/" << foreign;
        QTest::newRow("http dashboard, https")
            << http << QStringList{} << "https://127.0.0.1:8470/" << foreign;
        QTest::newRow("file") << https << pay << "file:///etc/hostname" << notWeb;
        QTest::newRow("data") << https << pay << "data:text/html,<b>hi</b>" << notWeb;
        QTest::newRow("javascript") << https << pay << "javascript:alert(1)" << notWeb;
        QTest::newRow("blob") << https << pay << "blob:https://dashboard.example.com/1234" << notWeb;
        QTest::newRow("custom scheme") << https << pay << "ms-settings:privacy" << notWeb;
        QTest::newRow("empty") << https << pay << "" << invalid;
        QTest::newRow("not an address") << https << pay << "not an address" << invalid;
        QTest::newRow("no host") << https << pay << "https:///path" << invalid;
        QTest::newRow("no dashboard configured") << "" << pay << "https://pay.example.com/" << foreign;
    }

    void firstAddressIsChecked() {
        QFETCH(QString, base);
        QFETCH(QStringList, allowed);
        QFETCH(QString, address);
        QFETCH(QString, refusal);
        const auto refused = NavigationRules(base, allowed).refusalOf(address);
        QCOMPARE(refused.value_or(QString()), refusal);

        // The function the screens call reads the published settings.
        auto& settings = AppServices::instance().settings;
        const auto saved = settings;
        settings.dashboardBaseUrl = base;
        settings.dashboardAllowedOrigins = allowed;
        QCOMPARE(firstAddressRefusal(address).value_or(QString()), refusal);
        settings = saved;
    }

    void diagnosticsShowNoQuery_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("shown");
        QTest::newRow("query and fragment") << "https://d.example.com/desktoplogin?SECRET#x"
                                            << "https://d.example.com/desktoplogin";
        QTest::newRow("user information") << "https://me:SECRET@d.example.com/a"
                                          << "https://d.example.com/a";
        QTest::newRow("port kept") << "http://127.0.0.1:8470/p?code=SECRET"
                                   << "http://127.0.0.1:8470/p";
        QTest::newRow("data") << "data:text/html,SECRET"
                              << "data:";
        QTest::newRow("javascript") << "javascript:alert('SECRET')"
                                    << "javascript:";
        QTest::newRow("file") << "file:///home/SECRET/x"
                              << "file:";
        QTest::newRow("relative") << "desktoplogin?SECRET"
                                  << "(not an address)";
        QTest::newRow("empty") << ""
                               << "(no address)";
    }

    void diagnosticsShowNoQuery() {
        QFETCH(QString, address);
        QFETCH(QString, shown);
        QCOMPARE(addressForDiagnostics(address), shown);
    }

    // --- Which web profile a dashboard uses ---------------------------------------------

    void storageKeyFollowsTheLinkCode_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("keyedByCode");
        QTest::newRow("sign-in address") << dashboard("/desktoplogin?code-7") << "code-7" << true;
        QTest::newRow("sign-in address, empty code") << dashboard("/desktoplogin?") << "" << true;
        QTest::newRow("extra parameters after the code")
            << dashboard("/desktoplogin?a=1&b=2") << "a=1" << true;
        QTest::newRow("fragment after the code") << dashboard("/desktoplogin?code-7#top") << "code-7" << true;
        QTest::newRow("another page of the dashboard") << dashboard("/home?code-7") << "code-7" << false;
        QTest::newRow("longer path") << dashboard("/desktoploginX?code-7") << "code-7" << false;
        QTest::newRow("another port") << other("/desktoplogin?code-7") << "code-7" << false;
        QTest::newRow("code inside another page's query")
            << "https://evil.example/?next=" + dashboard("/desktoplogin?code-7") << "code-7" << false;
    }

    void storageKeyFollowsTheLinkCode() {
        QFETCH(QString, link);
        QFETCH(QString, code);
        QFETCH(bool, keyedByCode);
        FakeWebControlFactory factory;
        const auto key = BrowserEngine::createControl(link)->storageKey();
        QVERIFY(!key.isEmpty());
        QCOMPARE(key == webdata::storageKeyForLinkCode(code), keyedByCode);
        QCOMPARE(BrowserEngine::createControl(link)->storageKey(), key);
        // Neither a code's key for any other code.
        QVERIFY(key != webdata::storageKeyForLinkCode(link));
    }

    // The application's folders: storage under the local application data, the HTTP cache
    // under the cache location; a removed profile's folders go through the control's seam.
    void webDataLivesInTheUsersFolders() {
        const auto appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        const auto localData = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        const auto cacheRoot = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        // What all merchants once shared goes when the browser first starts.
        QVERIFY(QDir(appData).mkpath("web/Local Storage"));
        auto& owner = WebProfiles::standard();
        QVERIFY(!QDir(appData + "/web").exists());

        const auto gone = webdata::storageKeyForLinkCode("removed");
        const auto kept = webdata::storageKeyForLinkCode("kept");
        QCOMPARE(owner.storageFolder(gone), localData + "/WebProfiles/" + gone);
        QCOMPARE(owner.cacheFolder(gone), cacheRoot + "/WebProfiles/" + gone);
        for (const auto& key : {gone, kept})
            for (const auto& folder : {owner.storageFolder(key), owner.cacheFolder(key)})
                QVERIFY(QDir(folder).mkpath("IndexedDB"));

        BrowserEngine::removeWebData("removed");
        QVERIFY(!QDir(owner.storageFolder(gone)).exists());
        QVERIFY(!QDir(owner.cacheFolder(gone)).exists());
        QVERIFY(QDir(owner.storageFolder(kept)).exists());
        QVERIFY(QDir(owner.cacheFolder(kept)).exists());

        // A sign-in link written another way is the same profile's, whose removal takes its
        // data; a numeric code's goes too.
        auto& settings = AppServices::instance().settings;
        const auto saved = settings.dashboardBaseUrl;
        settings.dashboardBaseUrl = "https://dashboard.example.com";
        const auto variant =
            BrowserEngine::createControl("https://Dashboard.example.com:443/desktoplogin?lc-9&x=1#a")
                ->storageKey();
        const auto numeric =
            BrowserEngine::createControl("https://dashboard.example.com/desktoplogin?987654321")
                ->storageKey();
        settings.dashboardBaseUrl = saved;
        QCOMPARE(variant, webdata::storageKeyForLinkCode("lc-9"));
        for (const auto& key : {variant, numeric})
            QVERIFY(QDir(owner.storageFolder(key)).mkpath("IndexedDB"));
        BrowserEngine::removeWebData("lc-9");
        BrowserEngine::removeWebData(LinkCode(QJsonValue(987654321), "987654321").keyText());
        QVERIFY(!QDir(owner.storageFolder(variant)).exists());
        QVERIFY(!QDir(owner.storageFolder(numeric)).exists());
    }

    // --- Navigation ---------------------------------------------------------------------

    void navigationStaysOnTheDashboard_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("click");
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("systemOpens");
        QTest::addColumn<QString>("endPath");
        QTest::addColumn<QString>("line");

        const QString opening = "Opening %1 in the system's browser";
        const QString refused = "Refused the page's navigation to %1";
        const auto landing = other("/landing");
        QTest::newRow("clicked link to another site") << "/start"
                                                      << "other"
                                                      << "" << 1 << "/start" << opening.arg(landing);
        QTest::newRow("clicked button that navigates to another site")
            << "/start"
            << "scripted"
            << "" << 1 << "/start" << opening.arg(landing);
        QTest::newRow("clicked link to another site in a new window")
            << "/start"
            << "blank"
            << "" << 1 << "/start" << opening.arg(landing);
        QTest::newRow("clicked link on the dashboard") << "/start"
                                                       << "same"
                                                       << "" << 0 << "/landing"
                                                       << "";
        QTest::newRow("form sent to another site") << "/start"
                                                   << "submit"
                                                   << "" << 0 << "/start" << refused.arg(landing);
        QTest::newRow("script to another site")
            << "/start"
            << ""
            << "location.href = '" + landing + "?code=SECRET'" << 0 << "/start" << refused.arg(landing);
        QTest::newRow("script to another site, later")
            << "/start"
            << ""
            << "setTimeout(() => location.assign('" + landing + "?code=SECRET'), 50)" << 0 << "/start"
            << refused.arg(landing);
        QTest::newRow("script clicks a link to another site")
            << "/start"
            << ""
            << "document.getElementById('other').click()" << 0 << "/start" << refused.arg(landing);
        QTest::newRow("refresh to another site") << "/refresh"
                                                 << ""
                                                 << "" << 0 << "/refresh" << refused.arg(landing);
        QTest::newRow("clicked link of a custom scheme") << "/start"
                                                         << "custom"
                                                         << "" << 0 << "/start"
                                                         << "";
        QTest::newRow("clicked search-ms link") << "/start"
                                                << "searchms"
                                                << "" << 0 << "/start"
                                                << "";
        QTest::newRow("script to a custom scheme")
            << "/start"
            << ""
            << "location.href = 'mdtest:run?code=SECRET'" << 0 << "/start"
            << "";
        QTest::newRow("script to ms-settings") << "/start"
                                               << ""
                                               << "location.href = 'ms-settings:privacy'" << 0 << "/start"
                                               << "";
        QTest::newRow("script to a file") << "/start"
                                          << ""
                                          << "location.href = 'file:///etc/hostname'" << 0 << "/start"
                                          << "";
        QTest::newRow("script to data")
            << "/start"
            << ""
            << "location.href = 'data:text/html,<title>d</title>'" << 0 << "/start"
            << "";
    }

    void navigationStaysOnTheDashboard() {
        QFETCH(QString, start);
        QFETCH(QString, click);
        QFETCH(QString, script);
        QFETCH(int, systemOpens);
        QFETCH(QString, endPath);
        QFETCH(QString, line);
        m_other->forgetRequests();
        DiagnosticCapture diagnostics;
        QVERIFY(loadIn(*m_control, dashboard(start)));

        if (!click.isEmpty()) {
            QVERIFY(clickElement(view(), page(), click));
            if (endPath == start)
                QTRY_COMPARE(evaluate(page(), "window.mdClicks").toInt(), 1);
        }
        if (!script.isEmpty())
            evaluate(page(), script);
        if (systemOpens)
            QTRY_COMPARE(m_system->opened.size(), systemOpens);
        if (!line.isEmpty())
            QTRY_VERIFY2(diagnostics.contains(line), qPrintable(diagnostics.lines().join('\n')));
        QTRY_COMPARE(pathOf(page()), endPath);

        QVERIFY(settle());
        QCOMPARE(m_system->opened.size(), systemOpens);
        for (const auto& url : m_system->opened)
            QCOMPARE(url.toString(QUrl::RemoveQuery), other("/landing"));
        QCOMPARE(m_other->hits("/landing"), 0);
        QVERIFY(m_control->popups().windows().isEmpty());
        verifyNoSecretIn(diagnostics);
    }

    // The test above can see a custom scheme reach the system: in an unguarded page that
    // lets the engine hand such links over, the same click does, before a load that follows.
    void customSchemeReachesAnUnguardedSystem() {
        QWebEngineView unguarded;
        auto* plain = new QWebEnginePage(&unguarded);
        plain->settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowAllUnknownUrlSchemes);
        unguarded.setPage(plain);
        unguarded.resize(800, 600);
        unguarded.show();
        QVERIFY(QTest::qWaitForWindowExposed(&unguarded));
        QSignalSpy loaded(plain, &QWebEnginePage::loadFinished);
        plain->load(QUrl(dashboard("/start")));
        QVERIFY(loaded.wait(15000));
        QVERIFY(clickElement(&unguarded, plain, "custom"));
        loaded.clear();
        plain->load(QUrl(dashboard("/landing")));
        QVERIFY(loaded.wait(15000));
        QCOMPARE(openedWithScheme({"mdtest"}).size(), 1);
    }

    // However the main page got to the dashboard's address, its server's redirect elsewhere is
    // refused, and the page stays on the dashboard.
    void serverRedirectOffTheOriginIsRefused_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("typed address") << "typed";
        QTest::newRow("click") << "click";
        QTest::newRow("reload") << "reload";
    }

    void serverRedirectOffTheOriginIsRefused() {
        QFETCH(QString, how);
        m_other->forgetRequests();
        m_dashboard->forgetRequests();
        DiagnosticCapture diagnostics;
        if (how == "typed") {
            QCOMPARE(QCoro::waitFor(m_control->loadUrl(dashboard("/redirect"))), std::nullopt);
        } else if (how == "click") {
            QVERIFY(loadIn(*m_control, dashboard("/toredirect")));
            QVERIFY(clickElement(view(), page(), "go"));
        } else {
            QVERIFY(loadIn(*m_control, dashboard("/flip")));
            QCOMPARE(QCoro::waitFor(m_control->reload()), std::nullopt);
        }
        const auto refusal = "Refused the page's navigation to " + other("/landing");
        QTRY_VERIFY2(diagnostics.contains(refusal), qPrintable(diagnostics.lines().join('\n')));
        // Where a refused first load leaves it: the engine's empty page, or the dashboard.
        QVERIFY2(page()->url().isEmpty() || page()->url() == QUrl("about:blank") ||
                     page()->url().port() == QUrl(dashboard({})).port(),
                 qPrintable(page()->url().toString()));
        QVERIFY(settle());
        QCOMPARE(m_other->hits("/landing"), 0);
        QVERIFY(m_system->opened.isEmpty());
        verifyNoSecretIn(diagnostics);
    }

    // A frame of another site, with the merchant's click in it, sends the dashboard to the
    // blank page. The engine asks nothing for the blank page, so the page policy sees it once
    // there: refused, and the dashboard's last address comes back, with its own origin.
    void frameCannotBlankTheDashboard() {
        DiagnosticCapture diagnostics;
        QVERIFY(loadIn(*m_control, dashboard("/blanktop")));
        m_dashboard->forgetRequests();
        QTRY_VERIFY(m_other->hits("/sendtop") > 0);
        QVERIFY(waitForInput(view(), page()));
        const QString refusal = "Refused the page's navigation to about:";
        // Until the frame has drawn, a click may reach nothing.
        QVERIFY(QTest::qWaitFor(
            [&] {
                QTest::mouseClick(inputTarget(view()), Qt::LeftButton, {}, QPoint(200, 190));
                return QTest::qWaitFor([&] { return diagnostics.contains(refusal); }, 1000);
            },
            15000));
        QTRY_COMPARE(page()->url().toString(), dashboard("/blanktop"));
        QTRY_COMPARE(m_dashboard->hits("/blanktop"), 1);
        QTRY_COMPARE(evaluate(page(), "location.origin").toString(),
                     QUrl(dashboard({})).adjusted(QUrl::StripTrailingSlash).toString());
        QCOMPARE(QCoro::waitFor(m_control->reload()), std::nullopt);
        QTRY_COMPARE(m_dashboard->hits("/blanktop"), 2);
        QCOMPARE(page()->url().toString(), dashboard("/blanktop"));
    }

    // --- The page's dialogs ---------------------------------------------------------------

    void dialogsAreOursAndNameTheHostOnly() {
        QList<PageDialogQuestion> asked;
        setPageDialogAsker([&](QWidget*, const PageDialogQuestion& question) {
            asked.append(question);
            PageDialogAnswer answer;
            answer.accepted = true;
            answer.text = QStringLiteral("typed");
            return answer;
        });
        auto restore = qScopeGuard([] { setPageDialogAsker({}); });
        QVERIFY(loadIn(*m_control, dashboard("/alert?" + secret)));
        const auto host = QUrl(dashboard({})).authority();
        QCOMPARE(
            evaluate(page(), "alert('Saved'); [confirm('Sure?'), prompt('Name?', 'x')].join()").toString(),
            QStringLiteral("true,typed"));
        QCOMPARE(asked.size(), 3);
        using Kind = PageDialogQuestion::Kind;
        QCOMPARE(asked[0].kind, Kind::Alert);
        QCOMPARE(asked[1].kind, Kind::Confirm);
        QCOMPARE(asked[2].kind, Kind::Prompt);
        QCOMPARE(asked[2].defaultText, QStringLiteral("x"));
        for (const auto& question : asked) {
            QCOMPARE(question.host, host);
            QCOMPARE(pageDialogTitle(question), host + " says");
            QVERIFY(!pageDialogTitle(question).contains(secret));
        }
        // The third in a row offers to stop them; stopped, the page gets none until its next load.
        QVERIFY(asked[2].offerToStop);
        QVERIFY(!asked[1].offerToStop);
    }

    // "Leave this page?" is ours too, and Stay keeps the page.
    void leavingAPageIsAskedByOurDialog() {
        QList<PageDialogQuestion> asked;
        bool leave = false;
        setPageDialogAsker([&](QWidget*, const PageDialogQuestion& question) {
            asked.append(question);
            return PageDialogAnswer{leave, {}, false};
        });
        auto restore = qScopeGuard([] { setPageDialogAsker({}); });
        QVERIFY(loadIn(*m_control, dashboard("/leave?" + secret)));
        // The engine asks only on a page the merchant has used.
        QVERIFY(clickElement(view(), page(), "field"));
        QTest::keyClicks(inputTarget(view()), "typed");
        QTRY_COMPARE(evaluate(page(), "document.getElementById('field').value").toString(),
                     QStringLiteral("typed"));

        QCOMPARE(QCoro::waitFor(m_control->loadUrl(dashboard("/landing"))), std::nullopt);
        QTRY_COMPARE(asked.size(), 1);
        QCOMPARE(asked.first().kind, PageDialogQuestion::Kind::Leave);
        QCOMPARE(asked.first().host, QUrl(dashboard({})).authority());
        QVERIFY(!pageDialogTitle(asked.first()).contains(secret));
        QVERIFY(!asked.first().message.contains(secret));
        QCOMPARE(pathOf(page()), QStringLiteral("/leave"));

        leave = true;
        QVERIFY(loadIn(*m_control, dashboard("/landing")));
        QCOMPARE(asked.size(), 2);
        QCOMPARE(pathOf(page()), QStringLiteral("/landing"));
    }

    void manyDialogsInARowCanBeStopped() {
        int shown = 0;
        setPageDialogAsker([&](QWidget*, const PageDialogQuestion& question) {
            ++shown;
            PageDialogAnswer answer;
            answer.accepted = true;
            answer.stopDialogs = question.offerToStop;
            return answer;
        });
        auto restore = qScopeGuard([] { setPageDialogAsker({}); });
        QVERIFY(loadIn(*m_control, dashboard("/alert")));
        QCOMPARE(
            evaluate(page(), "for (let i = 0; i < 10; ++i) alert(i); String(confirm('more?'))").toString(),
            QStringLiteral("false"));
        QCOMPARE(shown, PageDialogPace::dialogsBeforeOffer + 1);
        QVERIFY(loadIn(*m_control, dashboard("/alert")));
        evaluate(page(), "alert('after a new load')");
        QCOMPARE(shown, PageDialogPace::dialogsBeforeOffer + 2);
    }

    void frameOfAnotherSiteRaisesNoDialog() {
        int shown = 0;
        setPageDialogAsker([&](QWidget*, const PageDialogQuestion&) {
            ++shown;
            return PageDialogAnswer{true, {}, false};
        });
        auto restore = qScopeGuard([] { setPageDialogAsker({}); });
        DiagnosticCapture diagnostics;
        m_other->forgetRequests();
        QVERIFY(loadIn(*m_control, dashboard("/framealert")));
        QTRY_COMPARE(diagnostics.lines().filter("Refused a dialog of ").size(), 3);
        QCOMPARE(shown, 0);
        verifyNoSecretIn(diagnostics);
    }

    void framesFromAnotherSiteLoad() {
        m_other->forgetRequests();
        QVERIFY(loadIn(*m_control, dashboard("/framed")));
        QTRY_COMPARE(m_other->hits("/frame"), 1);
        QCOMPARE(pathOf(page()), QStringLiteral("/framed"));
        QVERIFY(m_system->opened.isEmpty());
    }

    void firstAddressOfAnotherKindIsRefused_data() {
        QTest::addColumn<QString>("address");
        QTest::newRow("file") << "file:///etc/hostname";
        QTest::newRow("data") << "data:text/html,<title>data</title>";
        QTest::newRow("javascript") << "javascript:document.title='script'";
        QTest::newRow("blob") << "blob:" + dashboard("/0b1e2c3d");
        QTest::newRow("custom scheme") << "mdtest:open?code=SECRET";
    }

    void firstAddressOfAnotherKindIsRefused() {
        QFETCH(QString, address);
        DiagnosticCapture diagnostics;
        QVERIFY(loadIn(*m_control, dashboard("/landing")));
        const auto refused = QCoro::waitFor(m_control->loadUrl(address));
        QVERIFY(refused);
        QCOMPARE(refused->code, QStringLiteral("AddressRefused"));
        QVERIFY(diagnostics.contains("Refused to open"));
        QVERIFY(settle());
        QCOMPARE(page()->title(), QStringLiteral("landing"));
        QVERIFY(m_system->opened.isEmpty());
        verifyNoSecretIn(diagnostics);
    }

    // --- Pop-ups --------------------------------------------------------------------------

    void popupNeedsAClick() {
        m_dashboard->forgetRequests();
        QVERIFY(loadIn(*m_control, dashboard("/start")));
        QCOMPARE(evaluate(page(), "String(window.open('/popup'))").toString(), QStringLiteral("null"));
        QVERIFY(settle());
        QVERIFY(m_control->popups().windows().isEmpty());
        QCOMPARE(m_dashboard->hits("/popup"), 0);

        QVERIFY(loadIn(*m_control, dashboard("/start")));
        QVERIFY(clickElement(view(), page(), "pop"));
        QTRY_COMPARE(m_control->popups().windows().size(), 1);
        auto* popup = m_control->popups().windows().first();
        QTRY_COMPARE(popup->windowTitle(), "Receipt — " + QUrl(dashboard({})).authority());
    }

    void atMostFivePopupsAtOnce() {
        DiagnosticCapture diagnostics;
        m_dashboard->forgetRequests();
        QVERIFY(loadIn(*m_control, dashboard("/start")));
        const QString refusal = "Refused a window: 5 are open already";
        for (int press = 1; press <= 7; ++press) {
            QVERIFY(clickElement(view(), page(), "pop"));
            if (press <= 5)
                QTRY_COMPARE(m_control->popups().windows().size(), press);
            else
                QTRY_COMPARE(diagnostics.lines().count(refusal), press - 5);
        }
        QCOMPARE(m_control->popups().windows().size(), 5);
        QTRY_COMPARE(m_dashboard->hits("/popup"), 5);

        // Five at once: one closed, one more may open.
        auto* first = m_control->popups().windows().first();
        evaluate(popupPageOf(first), "window.close()");
        QTRY_COMPARE(m_control->popups().windows().size(), 4);
        QVERIFY(clickElement(view(), page(), "pop"));
        QTRY_COMPARE(m_control->popups().windows().size(), 5);
        QCOMPARE(diagnostics.lines().count(refusal), 2);
    }

    void popupForAnotherSiteOpensInTheSystemBrowser() {
        m_other->forgetRequests();
        QVERIFY(loadIn(*m_control, dashboard("/start")));
        QVERIFY(clickElement(view(), page(), "popother"));
        QTRY_COMPARE(m_system->opened.size(), 1);
        QCOMPARE(m_system->opened.first().toString(QUrl::RemoveQuery), other("/landing"));
        QVERIFY(settle());
        QCOMPARE(m_system->opened.size(), 1);
        QVERIFY(m_control->popups().windows().isEmpty());
        QCOMPARE(m_other->hits("/landing"), 0);
    }

    // --- Context menu and console ---------------------------------------------------------

    void contextMenuHasNoDeveloperTools_data() {
        QTest::addColumn<QString>("element");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("page") << "" << QList<int>{QWebEnginePage::Back, QWebEnginePage::Reload};
        QTest::newRow("link") << "same" << QList<int>{QWebEnginePage::CopyLinkToClipboard};
        QTest::newRow("field") << "field" << QList<int>{QWebEnginePage::Paste, QWebEnginePage::SelectAll};
    }

    void contextMenuHasNoDeveloperTools() {
        QFETCH(QString, element);
        QFETCH(QList<int>, expected);
        QVERIFY(loadIn(*m_control, dashboard("/start")));
        QVERIFY(waitForInput(view(), page()));
        const auto where = element.isEmpty() ? QPoint(700, 550) : elementCentre(page(), element);
        QTest::mouseClick(inputTarget(view()), Qt::RightButton, {}, where);
        QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());

        QList<QAction*> safe;
        for (const auto action : {QWebEnginePage::Back, QWebEnginePage::Forward, QWebEnginePage::Reload,
                                  QWebEnginePage::Cut, QWebEnginePage::Copy, QWebEnginePage::Paste,
                                  QWebEnginePage::SelectAll, QWebEnginePage::CopyLinkToClipboard})
            safe.append(page()->action(action));
        for (auto* action : menu->actions())
            QVERIFY2(action->isSeparator() || safe.contains(action), qPrintable(action->text()));
        for (const auto action : expected)
            QVERIFY2(menu->actions().contains(page()->action(QWebEnginePage::WebAction(action))),
                     qPrintable(page()->action(QWebEnginePage::WebAction(action))->text()));
        menu->close();
        QTRY_VERIFY(!QApplication::activePopupWidget());
    }

    void consoleIsQuiet_data() {
        QTest::addColumn<bool>("developerBuild");
        QTest::newRow("build for merchants") << false;
        QTest::newRow("developer's build") << true;
    }

    void consoleIsQuiet() {
        QFETCH(bool, developerBuild);
        auto& settings = AppServices::instance().settings;
        settings.engineFlagsFromEnvironment = developerBuild;
        auto control = openControl(*m_profiles, QStringLiteral("console"));
        settings.engineFlagsFromEnvironment = false;
        QVERIFY(control);
        DiagnosticCapture diagnostics;
        LogCapture log;
        QVERIFY(loadIn(*control, dashboard("/console")));
        if (developerBuild)
            QTRY_VERIFY(diagnostics.contains("Page console"));
        QVERIFY(loadIn(*control, dashboard("/landing")));
        QCOMPARE(diagnostics.contains("Page console, error at " + dashboard("/console") +
                                      ":1: opened http://127.0.0.1/desktoplogin then "),
                 developerBuild);
        verifyNoSecretIn(diagnostics);
        // Not on standard error either, where the engine writes a page's console by default.
        for (const auto& message : LogCapture::messages)
            QVERIFY2(!message.contains(secret), qPrintable(message));
        QCoro::waitFor(control->dispose());
    }

    // --- Each profile's data ------------------------------------------------------------

    // The folder that holds the roots may be shared (the system's temporary folder): its rights
    // are not ours to change.
    void webDataLeavesTheFolderAroundItsRootsAsItIs() {
        QTemporaryDir shared;
        const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                          QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
        QVERIFY(QFile::setPermissions(shared.path(), open));
        const auto key = webdata::storageKeyForLinkCode("code-A");
        {
            WebProfiles owner(shared.filePath("storage"), shared.filePath("cache"));
            auto control = openControl(owner, key);
            QVERIFY(control);
            QVERIFY(owner.setPreference(key, "zoomPercent", 110));
            close(control);
            QTRY_VERIFY(!owner.isInUse(key));
        }
        QCOMPARE(QFile::permissions(shared.path()) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                 open);
    }

    void eachProfileKeepsItsWebDataApart() {
        QTemporaryDir storage;
        QTemporaryDir cache;
        const auto keyA = webdata::storageKeyForLinkCode("code-A");
        const auto keyB = webdata::storageKeyForLinkCode("code-B");
        const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                            QFile::WriteOther | QFile::ExeOther;

        {
            WebProfiles owner(storage.path(), cache.path());
            auto a = openControl(owner, keyA);
            auto b = openControl(owner, keyB);
            QVERIFY(a && b);
            QVERIFY(store(*a, "A"));
            QCOMPARE(read(*b), QStringLiteral("read |null / sent "));
            // The same profile sees them: the check above could tell.
            auto again = openControl(owner, keyA);
            QVERIFY(again);
            QCOMPARE(read(*again), QStringLiteral("read remember=A|A / sent remember=A"));
            close(a);
            close(b);
            close(again);
            QTRY_VERIFY(!owner.isInUse(keyA) && !owner.isInUse(keyB));
        }

        {
            // The next run: another owner over the same folders.
            WebProfiles owner(storage.path(), cache.path());
            auto a = openControl(owner, keyA);
            auto b = openControl(owner, keyB);
            QVERIFY(a && b);
            QCOMPARE(read(*a), QStringLiteral("read remember=A|A / sent remember=A"));
            QCOMPARE(pageOf(*a)->profile()->persistentStoragePath(), QDir(storage.path()).filePath(keyA));
            QCOMPARE(pageOf(*a)->profile()->cachePath(), QDir(cache.path()).filePath(keyA));
            // The user's alone, from the roots down.
            for (const auto& folder :
                 {storage.path(), cache.path(), owner.storageFolder(keyA), owner.cacheFolder(keyA)})
                QCOMPARE(QFile::permissions(folder) & others, QFile::Permissions());
            QVERIFY(owner.setPreference(keyA, "zoomPercent", 110));
            QCOMPARE(QFile::permissions(owner.preferencesFile(keyA)) & others, QFile::Permissions());
            QVERIFY(store(*b, "B"));

            // Logout: the cookies go at once, the rest once the window has closed.
            QSignalSpy settled(&owner, &WebProfiles::settled);
            a->clearCookiesAndStorage();
            QTRY_COMPARE(evaluate(pageOf(*a), "document.cookie").toString(), QString());
            QCOMPARE(settled.count(), 0);
            close(a);
            QTRY_COMPARE(settled.count(), 1);
            QVERIFY(!QDir(owner.storageFolder(keyA)).exists());
            QVERIFY(!QDir(owner.cacheFolder(keyA)).isEmpty());
            a = openControl(owner, keyA);
            QVERIFY(a);
            QCOMPARE(read(*a), QStringLiteral("read |null / sent "));
            QCOMPARE(read(*b), QStringLiteral("read remember=B|B / sent remember=B"));

            // Removal: nothing goes while a window uses the profile, all of it afterwards.
            owner.removeData(keyB);
            QVERIFY(QDir(owner.storageFolder(keyB)).exists());
            close(b);
            QTRY_VERIFY(!QDir(owner.storageFolder(keyB)).exists() && !QDir(owner.cacheFolder(keyB)).exists());
            QVERIFY(QDir(owner.storageFolder(keyA)).exists());
            b = openControl(owner, keyB);
            QVERIFY(b);
            QCOMPARE(read(*b), QStringLiteral("read |null / sent "));
            close(a);
            close(b);
            QTRY_VERIFY(!owner.isInUse(keyA) && !owner.isInUse(keyB));
        }
        // The engine writes on for a moment after its profiles have gone.
        QTRY_VERIFY(QDir(storage.path()).removeRecursively() && QDir(cache.path()).removeRecursively());
    }

private slots:
    // --- The engine's own flags -------------------------------------------------------------

    void engineTakesNoOrdersFromOutside_data() {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("build");
        QTest::addColumn<bool>("opens");
        QTest::newRow("flags, build for merchants") << "flags"
                                                    << "0" << false;
        QTest::newRow("flags, developer's build") << "flags"
                                                  << "1" << true;
        QTest::newRow("debugging, build for merchants") << "debugging"
                                                        << "0" << false;
        QTest::newRow("debugging, developer's build") << "debugging"
                                                      << "1" << true;
        // The engine reads its command line only where no flags come from the environment,
        // which ours always sets; the plain engine shows that the request would be heard.
        QTest::newRow("arguments, plain engine") << "arguments"
                                                 << "plain" << true;
        QTest::newRow("arguments, build for merchants") << "arguments"
                                                        << "0" << false;
        QTest::newRow("arguments, developer's build") << "arguments"
                                                      << "1" << false;
    }

    // A child run of this program starts the engine with a remote debugging port asked for
    // in one of three ways; the port opens only where the build takes flags from outside.
    void engineTakesNoOrdersFromOutside() {
        QFETCH(QString, channel);
        QFETCH(QString, build);
        QFETCH(bool, opens);
        const auto port = freePort();
        const auto flag = QStringLiteral("--remote-debugging-port=%1").arg(port);
        auto environment = QProcessEnvironment::systemEnvironment();
        auto engineFlags = environment.value("QTWEBENGINE_CHROMIUM_FLAGS");
        QStringList arguments{"--engine-child", build};
        if (channel == "flags") {
            environment.insert("QTWEBENGINE_CHROMIUM_FLAGS", engineFlags + ' ' + flag);
        } else if (channel == "debugging") {
            environment.insert("QTWEBENGINE_REMOTE_DEBUGGING", QStringLiteral("127.0.0.1:%1").arg(port));
        } else {
            // The flags that keep the engine on loopback go the same way.
            if (build == "plain")
                environment.remove("QTWEBENGINE_CHROMIUM_FLAGS");
            arguments << "--webEngineArgs"
                      << "--disable-background-networking"
                      << "--disable-component-update"
                      << "--disable-sync"
                      << "--no-first-run" << engineFlags.split(' ', Qt::SkipEmptyParts) << flag;
        }

        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), arguments);
        auto stop = qScopeGuard([&] {
            child.kill();
            child.waitForFinished(10000);
        });
        QVERIFY(QTest::qWaitFor([&] { return child.readAllStandardOutput().contains("ready"); }, 60000));
        QCOMPARE(listening(port), opens);
    }
};

// A child run for engineTakesNoOrdersFromOutside: starts the engine as the application does,
// says "ready" once a page has loaded, and stays until killed.
int engineChild(int argc, char* argv[]) {
    const bool fromEnvironment = qstrcmp(argv[2], "1") == 0;
    // "plain": the engine as it is without our configuration.
    const bool plain = qstrcmp(argv[2], "plain") == 0;
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (!plain)
        configureWebEngineProcess(fromEnvironment);
    QApplication app(plain ? argc : engineSafeArguments(argc, argv, fromEnvironment), argv);
    QWebEnginePage page;
    QObject::connect(&page, &QWebEnginePage::loadFinished, [] {
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
    });
    page.setHtml(QStringLiteral("<title>child</title>"));
    QTimer::singleShot(120000, &app, &QCoreApplication::quit);
    return app.exec();
}

int main(int argc, char* argv[]) {
    if (argc >= 3 && qstrcmp(argv[1], "--engine-child") == 0)
        return engineChild(argc, argv);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    configureWebEngineProcess();
    QApplication app(argc, argv);
    TestBrowserPolicy test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_browserpolicy.moc"
