#include "BrowserTestMain.h"
#include "ControlParts.h"
// The notices the dashboard's browser lays over a page that cannot be shown: its renderer
// ended, its server could not be reached, its certificate was refused. The real engine on
// loopback sites.
#include "BrowserFixture.h"
#include "HttpTestServer.h"
#include "LoopbackSite.h"
#include "PageScript.h"
#include "TestSupport.h"
#include "browser/DashboardWorkspace.h"
#include "browser/PageNotice.h"
#include "browser/PageRecovery.h"
#include "browser/WebEngineControl.h"
#include "core/AppServices.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMetaEnum>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>

#include <signal.h>

using namespace testsupport;
using Kind = PageNotice::Kind;

namespace {

QString sitePage(const QString& path, int hit) {
    return QStringLiteral("<title>%1 %2</title><p>%1</p>").arg(path.mid(1)).arg(hit);
}

// How a test presses the notice's button: the key that reaches the focused button, or the
// toolbar's Refresh, which asks the control to reload.
enum class Press { Return, Space, Refresh };

constexpr int engineTimeout = 15000;

} // namespace
Q_DECLARE_METATYPE(Press)

class TestPageNotices : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<LoopbackSite> m_site;
    BrowserFixture m_browser;
    WebEngineControl* control() const { return m_browser.control(); }

    QWebEnginePage* page() const { return m_browser.page(); }
    PageNotice* notice() const { return control()->recovery().notice(); }

    bool load(const QString& url) { return !QCoro::waitFor(control()->loadUrl(url)).has_value(); }

    bool killRenderer() {
        if (!QTest::qWaitFor([&] { return page()->renderProcessPid() > 0; }, engineTimeout))
            return false;
        return ::kill(static_cast<pid_t>(page()->renderProcessPid()), SIGKILL) == 0;
    }

    // The notice as a screen reader and the merchant find it: an alert named by its title
    // over the page, its detail readable, its one button focused.
    void verifyNotice(Kind kind, const QString& title, const QString& buttonText) {
        QTRY_VERIFY_WITH_TIMEOUT(notice() && notice()->kind() == kind, engineTimeout);
        QCOMPARE(notice()->title(), title);
        QVERIFY(notice()->isVisible());
        QCOMPARE(notice()->geometry(), webViewOf(*control())->geometry());
        auto* accessible = QAccessible::queryAccessibleInterface(notice());
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::AlertMessage);
        QCOMPARE(accessible->text(QAccessible::Name), title);
        QCOMPARE(accessible->text(QAccessible::Description), notice()->detail());
        const auto buttons = notice()->findChildren<QPushButton*>();
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons.first()->text(), buttonText);
        QCOMPARE(buttons.first()->accessibleName(), buttonText);
        QTRY_COMPARE(QApplication::focusWidget(), notice()->button());
        // Every line of the texts shows: none is cut off by a card too small for it.
        for (auto* label : notice()->findChildren<QLabel*>())
            QVERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(label->text()));
        QVERIFY(notice()->button()->height() >= notice()->button()->sizeHint().height());
        // MD_NOTICE_SCREENSHOTS=<folder> keeps a picture of each kind for the README.
        if (const auto folder = qEnvironmentVariable("MD_NOTICE_SCREENSHOTS"); !folder.isEmpty())
            control()->view()->grab().save(QDir(folder).filePath(
                QStringLiteral("notice-%1.png")
                    .arg(QString::fromLatin1(QMetaEnum::fromType<Kind>().valueToKey(static_cast<int>(kind)))
                             .toLower())));
    }

    void press(Press how) {
        switch (how) {
        case Press::Return:
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            break;
        case Press::Space:
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
            break;
        case Press::Refresh:
            QCOMPARE(QCoro::waitFor(control()->reload()), std::nullopt);
            break;
        }
    }

private slots:
    void initTestCase() {
        m_site = std::make_unique<LoopbackSite>([this](const QString& path, int hit) {
            if (path == u"/held")
                m_site->waitWhileHeld();
            return sitePage(path, hit);
        });
        AppServices::instance().settings.dashboardBaseUrl = m_site->url({});
    }

    // A control of its own for each test: a renderer's ends count per control.
    void init() {
        m_site->forgetRequests();
        QVERIFY(m_browser.start());
        control()->view()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(control()->view()));
    }

    void cleanup() { m_browser.stop(); }

    void cleanupTestCase() { m_site.reset(); }

    void endedRendererIsReloadedAndTheNoticeGoes() {
        QVERIFY(load(m_site->url("/orders")));
        QTRY_COMPARE_WITH_TIMEOUT(page()->title(), QStringLiteral("orders 1"), engineTimeout);
        DiagnosticCapture diagnostics;

        QVERIFY(killRenderer());
        verifyNotice(Kind::PageStopped, "This page stopped working.", "Reload");
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(notice()->detail(), QStringLiteral("It will reload in a moment."));
        QCOMPARE(diagnostics.lines().filter("renderer"),
                 QStringList{"The page's renderer was killed (exit code 9); reloading it in a moment"});

        QTRY_COMPARE_WITH_TIMEOUT(page()->title(), QStringLiteral("orders 2"), engineTimeout);
        QTRY_VERIFY(!notice());
        QCOMPARE(m_site->hits("/orders"), 2);
        QCOMPARE(evaluate(page(), "document.body.textContent"), QVariant("orders"));
    }

    // The merchant goes back from a page that ended before it reloads by itself: the page they
    // went to stays, and the one that ended is not loaded over it.
    void backBeforeTheAutomaticReloadStaysBack() {
        QVERIFY(load(m_site->url("/held")));
        QTRY_COMPARE_WITH_TIMEOUT(page()->url().path(), QStringLiteral("/held"), engineTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(m_site->hits("/held") == 1 && !page()->isLoading(), engineTimeout);
        QVERIFY(load(m_site->url("/orders")));
        QTRY_COMPARE_WITH_TIMEOUT(page()->title(), QStringLiteral("orders 1"), engineTimeout);
        QVERIFY(killRenderer());
        QTRY_VERIFY_WITH_TIMEOUT(notice(), engineTimeout);
        // The way back is slow: the automatic reload falls due while it is under way.
        m_site->hold(true);
        control()->trigger(WebControl::PageAction::Back);
        QTest::qWait(2 * PageRecovery::rendererReloadDelay.count());
        m_site->hold(false);
        QTRY_COMPARE_WITH_TIMEOUT(page()->url().path(), QStringLiteral("/held"), engineTimeout);
        QTRY_VERIFY(!notice());
        QCOMPARE(m_site->hits("/orders"), 1);
    }

    void thirdEndWithinAMinuteWaitsForTheMerchantsReload() {
        QVERIFY(load(m_site->url("/orders")));
        for (int hit = 2; hit <= 3; ++hit) {
            QTRY_COMPARE_WITH_TIMEOUT(page()->title(), QStringLiteral("orders %1").arg(hit - 1),
                                      engineTimeout);
            QVERIFY(killRenderer());
            QTRY_COMPARE_WITH_TIMEOUT(page()->title(), QStringLiteral("orders %1").arg(hit), engineTimeout);
            QTRY_VERIFY(!notice());
        }
        DiagnosticCapture diagnostics;
        QVERIFY(killRenderer());
        verifyNotice(Kind::PageStopped, "This page stopped working.", "Reload");
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(
            notice()->detail(),
            QStringLiteral("It stopped several times in the last minute. Reload it when you are ready."));
        QVERIFY(
            diagnostics.contains("it ended 3 times within a minute, so it waits for the merchant's reload"));
        // Twice the delay of an automatic reload: none comes.
        QTest::qWait(2 * PageRecovery::rendererReloadDelay.count());
        QCOMPARE(m_site->hits("/orders"), 3);
        QVERIFY(notice());

        press(Press::Return);
        QTRY_COMPARE_WITH_TIMEOUT(page()->title(), QStringLiteral("orders 4"), engineTimeout);
        QTRY_VERIFY(!notice());
    }

    void unreachableServerIsNamedAndTryAgainLoadsTheFailedAddress_data() {
        QTest::addColumn<bool>("reset");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<Press>("how");
        QTest::newRow("refused, Return") << false << "The server refused the connection." << Press::Return;
        QTest::newRow("reset mid-response, Space") << true << "The connection was reset." << Press::Space;
        QTest::newRow("refused, toolbar's Refresh")
            << false << "The server refused the connection." << Press::Refresh;
    }
    void unreachableServerIsNamedAndTryAgainLoadsTheFailedAddress() {
        QFETCH(bool, reset);
        QFETCH(QString, reason);
        QFETCH(Press, how);
        // A page shown first: "Try again" must not bring it back in place of the failed one.
        QVERIFY(load(m_site->url("/orders")));
        QTRY_COMPARE_WITH_TIMEOUT(page()->title(), QStringLiteral("orders 1"), engineTimeout);

        auto server = std::make_unique<HttpTestServer>();
        const auto port = server->port();
        const auto address = server->url("/dashboard?code=lc-secret");
        if (reset) {
            server->setHandler(
                [](const RecordedRequest&) { return QByteArray("HTTP/1.1 200 OK\r\nContent-"); });
            server->setEnding(HttpTestServer::Ending::Reset);
        } else {
            server.reset();
        }
        DiagnosticCapture diagnostics;
        QVERIFY(load(address));
        verifyNotice(Kind::Unreachable, "The dashboard could not be reached.", "Try again");
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(notice()->detail(), reason);
        const auto failures = diagnostics.lines().filter("could not be loaded");
        QCOMPARE(failures.size(), 1);
        QVERIFY2(!failures.first().contains("lc-secret"), qPrintable(failures.first()));
        // No error page of the engine's took the place of the page under the notice.
        QCOMPARE(evaluate(page(), "document.body.innerText.trim()"), QVariant("orders"));

        server.reset();
        server = std::make_unique<HttpTestServer>(HttpTestServer::Tls::None, QHostAddress::LocalHost, port);
        QCOMPARE(server->port(), port);
        server->setHandler([](const RecordedRequest&) {
            return HttpTestServer::response(200, "<title>back</title>", QByteArray("text/html"));
        });
        press(how);
        QTRY_COMPARE_WITH_TIMEOUT(page()->title(), QStringLiteral("back"), engineTimeout);
        QTRY_VERIFY(!notice());
        QCOMPARE(page()->url(), QUrl(address));
        QCOMPARE(server->requests.first().target, QByteArray("/dashboard?code=lc-secret"));
    }

    void refusedCertificateNamesTheHostAndOffersNoWayThrough() {
        LoopbackSite secure(sitePage, true);
        QVERIFY(load(secure.url("/orders")));
        verifyNotice(Kind::CertificateRefused, "The dashboard's security certificate is not valid.",
                     "Try again");
        if (QTest::currentTestFailed())
            return;
        const QString prefix = "The certificate of 127.0.0.1 was refused, so the page was not opened. ";
        QVERIFY2(notice()->detail().startsWith(prefix), qPrintable(notice()->detail()));
        QVERIFY2(notice()->detail().size() > prefix.size() + 5, qPrintable(notice()->detail()));
        // A certificate that is not the site's is most often the network's doing.
        QVERIFY2(
            notice()->detail().endsWith("This network is stopping the connection to the service. Sign in to "
                                        "the network or ask whoever runs it."),
            qPrintable(notice()->detail()));

        // Trying again meets the same refusal; the page never reaches the site.
        QPointer<PageNotice> first = notice();
        press(Press::Space);
        QTRY_VERIFY_WITH_TIMEOUT(!first && notice(), engineTimeout);
        QCOMPARE(notice()->kind(), Kind::CertificateRefused);
        QCOMPARE(secure.hits("/orders"), 0);
    }

    // Neither an error page the server sends nor a load that gave way to another one is a
    // failure of ours.
    void httpErrorPageAndAbortedLoadShowNoNotice() {
        HttpTestServer server;
        server.setHandler([](const RecordedRequest&) {
            return HttpTestServer::response(404, "<title>missing</title><p>No such order</p>",
                                            QByteArray("text/html"));
        });
        QVERIFY(load(server.url("/orders/9")));
        QTRY_COMPARE_WITH_TIMEOUT(page()->title(), QStringLiteral("missing"), engineTimeout);
        QCOMPARE(evaluate(page(), "document.body.innerText"), QVariant("No such order"));

        m_site->hold(true);
        QVERIFY(load(m_site->url("/held")));
        QTRY_COMPARE_WITH_TIMEOUT(m_site->hits("/held"), 1, engineTimeout);
        QVERIFY(load(m_site->url("/orders")));
        m_site->hold(false);
        QTRY_COMPARE_WITH_TIMEOUT(page()->title(), QStringLiteral("orders 1"), engineTimeout);
        QVERIFY(!notice());
    }
};

MD_BROWSER_TEST_MAIN(TestPageNotices)

#include "tst_pagenotices.moc"
