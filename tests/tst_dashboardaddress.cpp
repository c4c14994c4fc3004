/*
 * Checks how a link code becomes a dashboard address, how such an address is recognised and read
 * back, and how the code names the folders that hold web data. The address tests run in a circle:
 * a code is built into a link, the link is taken apart, and both must lead to the same storage
 * key. The folder tests work on real directories. The base URL sits in the shared AppServices
 * settings, so init and cleanup save and restore them around each test.
 */
#include "core/AppServices.h"
#include "core/Controllers/DashboardAddress.h"
#include "core/Controllers/ServerReply.h"
#include "core/platform/WebDataLocation.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

// Where a profile's dashboard opens, and when the browser counts as on the sign-in page.
class TestDashboardAddress : public QObject {
    Q_OBJECT
    AppSettings m_previous;

private slots:
    // Runs first: the web data key is made once per installation, here for this run's
    // folders, and takes older versions' web data with it.
    void initTestCase() {
        // Test mode moves the QStandardPaths locations away from the user's own, so it is set
        // before the first folder is asked for, made or deleted.
        QStandardPaths::setTestModeEnabled(true);
        // With no key file left over from an earlier run, the next request for a storage key has
        // to make one, and that is the moment older web data is cleared.
        QFile::remove(webdata::hashKeyFile());
        const auto older = QDir(webdata::defaultStorageRoot()).filePath("0123456789abcdef0123456789abcdef");
        const auto olderCache =
            QDir(webdata::defaultCacheRoot()).filePath("fedcba9876543210fedcba9876543210");
        // Not 32 hex digits like the two names above, so it must survive the clearing.
        const auto notOurs = QDir(webdata::defaultStorageRoot()).filePath("Deleted");
        for (const auto& folder : {older, olderCache, notOurs})
            QVERIFY(QDir(folder).mkpath("Local Storage"));
        // The temporary QFile closes at the end of the statement and leaves an empty file beside
        // the folder, which has to go together with it.
        QVERIFY(QFile(older + ".preferences.json").open(QIODevice::WriteOnly));

        // The first request for a key does the work checked below: it makes the key file and
        // clears the older folders as a side effect.
        const auto key = webdata::storageKeyForLinkCode("lc-7");
        QVERIFY(!QDir(older).exists());
        QVERIFY(!QDir(olderCache).exists());
        QVERIFY(!QFile::exists(older + ".preferences.json"));
        QVERIFY(QDir(notOurs).exists());
        const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                            QFile::WriteOther | QFile::ExeOther;
        QCOMPARE(QFile::permissions(webdata::hashKeyFile()) & others, QFile::Permissions());
        QCOMPARE(QFile(webdata::hashKeyFile()).size(), 32);
        // Keyed: the folder's name is not the code's plain hash, and stays the same.
        QVERIFY(
            key !=
            QString::fromLatin1(
                QCryptographicHash::hash("link code\nlc-7", QCryptographicHash::Sha256).left(16).toHex()));
        // The key file exists by now and must be reused; a fresh key on each call would give the
        // same code another folder name.
        QCOMPARE(webdata::storageKeyForLinkCode("lc-7"), key);
        QVERIFY(QDir(webdata::defaultStorageRoot()).removeRecursively());
    }

    // A sign-in's profile is made before its link code is known, on folders of a provisional
    // name: bound to the profile's key, they are found by it, and the next start renames them.
    // Provisional folders never bound are a sign-in that did not end in a dashboard.
    void provisionalFoldersTakeTheirProfilesNameAtTheNextStart() {
        QTemporaryDir dir;
        const auto storage = dir.filePath("storage");
        const auto cache = dir.filePath("cache");
        // Three provisional names with three fates: the first is bound to a free key and gets
        // renamed, the second is never bound and gets deleted, the third is bound to a key whose
        // folder already exists and has to wait.
        const auto bound = webdata::provisionalStorageKey();
        const auto abandoned = webdata::provisionalStorageKey();
        const auto blocked = webdata::provisionalStorageKey();
        const auto key = webdata::storageKeyForLinkCode("lc-1");
        const auto keyTaken = webdata::storageKeyForLinkCode("lc-2");
        QVERIFY(bound != abandoned && webdata::isProvisionalStorageKey(bound));
        QVERIFY(!webdata::isProvisionalStorageKey(key));
        for (const auto& name : {bound, abandoned, blocked}) {
            QVERIFY(QDir(storage).mkpath(name + "/Local Storage"));
            QVERIFY(QDir(cache).mkpath(name));
        }
        // Whatever made it, the key's own folder is not overwritten.
        QVERIFY(QDir(storage).mkpath(keyTaken));

        // Binding only records which folder belongs to the key. The folders keep their provisional
        // names, as the lookup below shows, until they are settled.
        QVERIFY(webdata::bindFolders(storage, key, bound));
        QVERIFY(webdata::bindFolders(storage, keyTaken, blocked));
        QCOMPARE(webdata::folderNameFor(storage, key), bound);
        // A key that was never bound is its own folder name, so callers need no separate case for
        // it.
        QCOMPARE(webdata::folderNameFor(storage, webdata::storageKeyForLinkCode("lc-3")),
                 webdata::storageKeyForLinkCode("lc-3"));
        // The record lies in the storage root, since a binding has to outlast the run that made
        // it; group and others may not read it.
        const auto kept = QDir(storage).filePath("bound-folders.json");
        QVERIFY(QFile::exists(kept));
        QCOMPARE(QFile::permissions(kept) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

        webdata::settleProvisionalFolders(storage, cache);
        QVERIFY(QDir(storage).exists(key + "/Local Storage"));
        QVERIFY(QDir(cache).exists(key));
        QCOMPARE(webdata::folderNameFor(storage, key), key);
        for (const auto& root : {storage, cache})
            QVERIFY(!QDir(root).exists(bound) && !QDir(root).exists(abandoned));
        // The rename was blocked by the existing storage folder, so the binding still holds and
        // both folders stay, though no cache folder stood in the way: the pair must not be split
        // between two names.
        QCOMPARE(webdata::folderNameFor(storage, keyTaken), blocked);
        QVERIFY(QDir(storage).exists(blocked) && QDir(cache).exists(blocked));

        // Without its binding the blocked folder is like an abandoned one, so settling again
        // deletes it. No binding is left then, and the record file goes too.
        webdata::unbindFolders(storage, keyTaken);
        webdata::settleProvisionalFolders(storage, cache);
        QVERIFY(!QDir(storage).exists(blocked));
        QVERIFY(!QFile::exists(kept));
    }

    // Runs before each test function and each data row, so a base URL that a test sets for itself
    // does not reach the next one.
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
        QTest::newRow("query punctuation kept") << "a=1;c:d@e/f?g!$'()*,"
                                                << "a=1;c:d@e/f?g!$'()*,";
        // Left as they are, "&" would end the code and "+" would be read as a space, as the rows
        // "extra parameters" and "plus for a space" further down show.
        QTest::newRow("parameter mark and plus") << "a&b+c"
                                                 << "a%26b%2Bc";
        QTest::newRow("fragment mark") << "ab#c"
                                       << "ab%23c";
        // The code's own percent sign is encoded too: "100%25" travels as "100%2525", and decoding
        // once gives "100%25" back, not "100%".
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
        // FullyEncoded keeps the query in ASCII, so toLatin1 loses nothing and the code is decoded
        // just once.
        QCOMPARE(QUrl::fromPercentEncoding(url.query(QUrl::FullyEncoded).toLatin1()), code);
        QVERIFY(isDashboardSignInPage(address));
        // The dashboard opened there keeps its web data under the code's own key, the one
        // the profile's removal deletes.
        QCOMPARE(signInLinkCode(address), code);
        QCOMPARE(webdata::storageKeyForLink(address), webdata::storageKeyForLinkCode(code));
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
        // One added slash is allowed for, two are not.
        QTest::newRow("with two slashes") << base << "http://127.0.0.1:8470/desktoplogin//" << false;
        QTest::newRow("another page") << base << "http://127.0.0.1:8470/orders" << false;
        QTest::newRow("in another page's query")
            << base << "http://127.0.0.1:8470/orders?back=http://127.0.0.1:8470/desktoplogin" << false;
        QTest::newRow("another port") << base << "http://127.0.0.1:8471/desktoplogin" << false;
        // This address begins with the whole base URL, and the next row's with the whole page
        // address, so comparing beginnings would accept either wrongly.
        QTest::newRow("a longer port") << base << "http://127.0.0.1:84701/desktoplogin" << false;
        QTest::newRow("a longer path") << base << "http://127.0.0.1:8470/desktoploginX" << false;
        QTest::newRow("trailing slash") << base << "http://127.0.0.1:8470/desktoplogin/?lc-7" << true;
        QTest::newRow("below it") << base << "http://127.0.0.1:8470/desktoplogin/next" << false;
        QTest::newRow("another host") << base << "http://127.0.0.2:8470/desktoplogin" << false;
        QTest::newRow("another scheme") << base << "https://127.0.0.1:8470/desktoplogin" << false;
        QTest::newRow("not an address") << base << "desktoplogin" << false;
        // 443 is the default port of https, so written out or left away it is the same address.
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
        // The code has a value on the sign-in page even without a query, as in the row "the page";
        // no value at all means another page.
        QCOMPARE(signInLinkCode(address).has_value(), signInPage);
    }

    // Every way of writing one profile's sign-in link gives its code, and so one web data
    // folder, the one its removal deletes.
    void oneCodeHoweverTheLinkIsWritten_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("code");
        const QString base = "https://dashboard.example.com/desktoplogin";
        QTest::newRow("as built") << base + "?lc-7"
                                  << "lc-7";
        QTest::newRow("host in another case") << "https://Dashboard.EXAMPLE.com/desktoplogin?lc-7"
                                              << "lc-7";
        QTest::newRow("scheme in capitals") << "HTTPS://dashboard.example.com/desktoplogin?lc-7"
                                            << "lc-7";
        QTest::newRow("default port written out") << "https://dashboard.example.com:443/desktoplogin?lc-7"
                                                  << "lc-7";
        QTest::newRow("fragment") << base + "?lc-7#orders"
                                  << "lc-7";
        // The code ends at the first "&"; what follows belongs to other parameters.
        QTest::newRow("extra parameters") << base + "?lc-7&utm_source=mail&x=1"
                                          << "lc-7";
        QTest::newRow("trailing slash") << "https://dashboard.example.com/desktoplogin/?lc-7"
                                        << "lc-7";
        QTest::newRow("plus for a space") << base + "?lc+7"
                                          << "lc 7";
        QTest::newRow("encoded space") << base + "?lc%207"
                                       << "lc 7";
        QTest::newRow("encoded letters") << base + "?%6Cc-7"
                                         << "lc-7";
        // Twenty digits are more than a double keeps, so the code has to stay text all the way.
        QTest::newRow("numeric code") << base + "?12345678901234567890"
                                      << "12345678901234567890";
    }
    void oneCodeHoweverTheLinkIsWritten() {
        QFETCH(QString, link);
        QFETCH(QString, code);
        AppServices::instance().settings.dashboardBaseUrl = "https://dashboard.example.com";
        QCOMPARE(signInLinkCode(link), code);
        QCOMPARE(webdata::storageKeyForLink(link), webdata::storageKeyForLinkCode(code));
        // Rebuilding the link from the code settles on one spelling, which must read back as the
        // same code.
        QCOMPARE(signInLinkCode(dashboardSignInAddress(code)), code);
    }

    // A removal knows the code as the profiles reply carried it: a number's key is the one
    // of the number as written.
    void removalFindsANumericCodesKey_data() {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<QString>("text");
        QTest::newRow("text") << QJsonValue("lc-7") << QByteArray() << "lc-7";
        // The double has lost the last digits; the token keeps the number as the reply wrote it,
        // and the key text must come from there. The next row has no token, so 42 is written out
        // from the value.
        QTest::newRow("number as written") << QJsonValue(1.2345678901234567e19)
                                           << QByteArray("12345678901234567890") << "12345678901234567890";
        QTest::newRow("small number") << QJsonValue(42) << QByteArray() << "42";
    }
    void removalFindsANumericCodesKey() {
        QFETCH(QJsonValue, value);
        QFETCH(QByteArray, token);
        QFETCH(QString, text);
        QCOMPARE(LinkCode(value, token).keyText(), text);
    }
};

QTEST_GUILESS_MAIN(TestDashboardAddress)
#include "tst_dashboardaddress.moc"
