#include "core/AppServices.h"
#include "core/Controllers/DashboardAddress.h"
#include "core/platform/WebDataLocation.h"

#include <QTest>
#include <QUrl>

// Where a profile's dashboard opens, and when the browser counts as on the sign-in page.
class TestDashboardAddress : public QObject {
    Q_OBJECT
    AppSettings m_previous;

private slots:
    void init() {
        m_previous = AppServices::instance().settings;
        AppServices::instance().settings.dashboardBaseUrl = QStringLiteral("http://127.0.0.1:8470");
    }
    void cleanup() { AppServices::instance().settings = m_previous; }

    void linkCodesTravelExactly_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("query");
        QTest::newRow("plain, kept byte for byte") << "lc-7_A.b~"
                                                   << "lc-7_A.b~";
        QTest::newRow("query punctuation kept") << "a=1&b=2;c:d@e/f?g!$'()*+,"
                                                << "a=1&b=2;c:d@e/f?g!$'()*+,";
        QTest::newRow("fragment mark") << "ab#c"
                                       << "ab%23c";
        QTest::newRow("percent sign") << "100%25"
                                      << "100%2525";
        QTest::newRow("space") << "lc 7"
                               << "lc%207";
        QTest::newRow("line break") << "lc\n7"
                                    << "lc%0A7";
        QTest::newRow("right-to-left mark") << QStringLiteral("lc\u200f7") << "lc%E2%80%8F7";
        QTest::newRow("non-ASCII") << QStringLiteral("Jos\u00e9") << "Jos%C3%A9";
        QTest::newRow("empty") << ""
                               << "";
    }
    void linkCodesTravelExactly() {
        QFETCH(QString, code);
        QFETCH(QString, query);
        const auto address = dashboardSignInAddress(code);
        QCOMPARE(address, QStringLiteral("http://127.0.0.1:8470/desktoplogin?") + query);

        // The browser loads the same page, and the code comes back out of its query whole.
        const QUrl url(address);
        QVERIFY(url.isValid());
        QCOMPARE(url.host(), QStringLiteral("127.0.0.1"));
        QCOMPARE(url.path(), QStringLiteral("/desktoplogin"));
        QVERIFY(!url.hasFragment());
        QCOMPARE(QUrl::fromPercentEncoding(url.query(QUrl::FullyEncoded).toLatin1()), code);
        QVERIFY(isDashboardSignInPage(address));
        // The dashboard opened there keeps its web data under the code's own key, the one
        // the profile's removal deletes.
        QCOMPARE(webdata::storageKeyForLink(address, AppServices::instance().settings.dashboardBaseUrl),
                 webdata::storageKeyForLinkCode(code));
    }

    void signInPageIsThePageItself_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("signInPage");
        const QString base = QStringLiteral("http://127.0.0.1:8470");
        QTest::newRow("the page") << base << "http://127.0.0.1:8470/desktoplogin" << true;
        QTest::newRow("with a link code") << base << "http://127.0.0.1:8470/desktoplogin?lc-7" << true;
        QTest::newRow("with a fragment") << base << "http://127.0.0.1:8470/desktoplogin#top" << true;
        QTest::newRow("with the slash a server may add")
            << base << "http://127.0.0.1:8470/desktoplogin/" << true;
        QTest::newRow("with that slash and a link code")
            << base << "http://127.0.0.1:8470/desktoplogin/?lc-7" << true;
        QTest::newRow("with two slashes") << base << "http://127.0.0.1:8470/desktoplogin//" << false;
        QTest::newRow("another page") << base << "http://127.0.0.1:8470/orders" << false;
        QTest::newRow("in another page's query")
            << base << "http://127.0.0.1:8470/orders?back=http://127.0.0.1:8470/desktoplogin" << false;
        QTest::newRow("another port") << base << "http://127.0.0.1:8471/desktoplogin" << false;
        QTest::newRow("a longer port") << base << "http://127.0.0.1:84701/desktoplogin" << false;
        QTest::newRow("a longer path") << base << "http://127.0.0.1:8470/desktoploginX" << false;
        QTest::newRow("below it") << base << "http://127.0.0.1:8470/desktoplogin/next" << false;
        QTest::newRow("another host") << base << "http://127.0.0.2:8470/desktoplogin" << false;
        QTest::newRow("another scheme") << base << "https://127.0.0.1:8470/desktoplogin" << false;
        QTest::newRow("not an address") << base << "desktoplogin" << false;
        QTest::newRow("default port written out") << "https://dashboard.example.com"
                                                  << "https://dashboard.example.com:443/desktoplogin" << true;
        QTest::newRow("host in capitals") << "https://dashboard.example.com"
                                          << "https://DASHBOARD.example.com/desktoplogin" << true;
        QTest::newRow("base with a path") << "https://example.com/app"
                                          << "https://example.com/app/desktoplogin?x" << true;
        QTest::newRow("base with a path, page outside it") << "https://example.com/app"
                                                           << "https://example.com/desktoplogin" << false;
    }
    void signInPageIsThePageItself() {
        QFETCH(QString, base);
        QFETCH(QString, address);
        QFETCH(bool, signInPage);
        AppServices::instance().settings.dashboardBaseUrl = base;
        QCOMPARE(isDashboardSignInPage(address), signInPage);
    }
};

QTEST_GUILESS_MAIN(TestDashboardAddress)
#include "tst_dashboardaddress.moc"
