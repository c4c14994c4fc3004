/*
 * Exercises the update path over loopback HTTP: a feed is fetched and weighed against the running
 * version, the installer it names is downloaded, and the outcome is judged by the files in a
 * temporary folder and the captured diagnostic lines. Fetching the feed takes no key; the public
 * key comes in when the installer is downloaded or verified, so a badly signed installer is still
 * offered and fails one step later. Further tests count how often the checker announces a version,
 * and pass the release tool's output through the same parser and verification.
 */
#include "HttpTestServer.h"
#include "TestSupport.h"
#include "UpdateSigning.h"
#include "core/UpdateChecker.h"
#include "core/UpdateFeed.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroTask>

using namespace testsupport;

class TestUpdates : public QObject {
    Q_OBJECT
    KeyPair m_company;
    // Makes well-formed signatures with a key that the download is never given.
    KeyPair m_other;
    // 22 bytes of text and 5000 of filling, 5022 in all. The same bytes are hashed, signed and
    // served, so a row fails only through the field it spoils.
    QByteArray m_installer = QByteArray("MZ stand-in installer ") + QByteArray(5000, 'i');

private slots:
    // sodium_init() returns 1 when the library is already initialised, which is as good as 0; only
    // a negative result is a failure.
    void initTestCase() { QVERIFY(sodium_init() >= 0); }

    // A feed served from loopback, signed by the test's key pair or spoilt one way or another;
    // only a newer, intact and signed installer is offered and downloaded, and everything
    // refused is a diagnostic line and leaves no file.
    void offersOnlyANewerSignedInstaller_data() {
        // "offered" is the verdict on the feed alone and "downloaded" the one on the installer's
        // bytes; a row can pass the first and fail the second.
        QTest::addColumn<QByteArray>("feed");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<bool>("downloaded");
        QTest::addColumn<QString>("line");
        // A placeholder: the server's port is not known while the rows are built, so the test puts
        // the real address in its place.
        const auto url = QStringLiteral("INSTALLER");
        const auto hash = QCryptographicHash::hash(m_installer, QCryptographicHash::Sha256);
        const auto size = m_installer.size();
        const auto signature = m_company.sign(m_installer);
        QTest::newRow("newer") << feedFor("0.2.0", url, size, hash, signature) << true << true
                               << "Update 0.2.0 downloaded and verified";
        // Size and hash are right here, so the signature alone can stop the download.
        QTest::newRow("signed by another key") << feedFor("0.2.0", url, size, hash, m_other.sign(m_installer))
                                               << true << false << "signature is not the company's";
        // The right key over the wrong bytes: a signature has to belong to this installer, not
        // merely to the company.
        QTest::newRow("signature of other bytes")
            << feedFor("0.2.0", url, size, hash, m_company.sign("other")) << true << false
            << "signature is not the company's";
        // 32 bytes, the length of a real SHA-256, so the value is compared rather than turned down
        // for its length.
        QTest::newRow("wrong hash") << feedFor("0.2.0", url, size, QByteArray(32, 'h'), signature) << true
                                    << false << "SHA-256 is not the feed's";
        // The feed says 5021 bytes and the server sends 5022.
        QTest::newRow("wrong size") << feedFor("0.2.0", url, size - 1, hash, signature) << true << false
                                    << "size is";
        QTest::newRow("equal version")
            << feedFor("0.1.0", url, size, hash, signature) << false << false << "is not newer than 0.1.0";
        QTest::newRow("downgrade") << feedFor("0.0.9", url, size, hash, signature) << false << false
                                   << "is not newer than 0.1.0";
        // This address holds no placeholder, so it reaches the checker unchanged. Hash and
        // signature are valid, which leaves the scheme and host as the reason for the refusal.
        QTest::newRow("installer over http elsewhere")
            << feedFor("0.2.0", "http://updates.invalid/setup.exe", size, hash, signature) << false << false
            << "Update refused: the installer's address is not HTTPS";
        QTest::newRow("garbage") << QByteArray("<html>503 Service Unavailable</html>") << false << false
                                 << "Update refused: the feed is not a JSON object";
        // Several fields are absent or odd, so the row expects just the common start of the line
        // and does not fix which of them is named.
        QTest::newRow("no signature") << QByteArray(R"({"version": "0.2.0", "url": "x", "size": 1})") << false
                                      << false << "Update refused";
    }
    void offersOnlyANewerSignedInstaller() {
        QFETCH(QByteArray, feed);
        QFETCH(bool, offered);
        QFETCH(bool, downloaded);
        QFETCH(QString, line);
        TestServices services;
        HttpTestServer server;
        const auto installerUrl = QStringLiteral("http://127.0.0.1:%1/setup.exe").arg(server.port());
        // Must come before the request, as the handler sends whatever the feed holds by then.
        feed.replace("INSTALLER", installerUrl.toUtf8());
        server.setHandler([&](const RecordedRequest& request) {
            if (request.target == "/feed.json")
                return HttpTestServer::response(200, feed);
            if (request.target == "/setup.exe")
                return HttpTestServer::response(200, m_installer, QByteArray("application/octet-stream"));
            return HttpTestServer::response(404, {});
        });
        // Installed before the check, so that it catches the lines of both the check and the
        // download.
        DiagnosticCapture capture;
        const auto offer = QCoro::waitFor(
            updates::check(QUrl(QStringLiteral("http://127.0.0.1:%1/feed.json").arg(server.port())),
                           QStringLiteral("0.1.0")));
        // A refused feed is a failed result, and a successful result may still hold no offer; both
        // count as not offered.
        QCOMPARE(offer.ok() && offer->has_value(), offered);
        QTemporaryDir folder;
        if (offered) {
            // The first dereference opens the result, the second the optional inside it; both are
            // known to be filled, as the comparison above has passed.
            const auto file = QCoro::waitFor(updates::download(**offer, m_company.publicKey, folder.path()));
            QCOMPARE(file.ok(), downloaded);
        }
        // Outside the branch on purpose: the rows without an offer must leave the folder empty
        // too.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files).size(), downloaded ? 1 : 0);
        QVERIFY2(capture.contains(line), qPrintable(capture.lines().join(u'\n')));
    }

    // The checker tells of each version once, however often the feed names it; without a feed
    // it asks nothing.
    void checkerTellsOfEachVersionOnce() {
        TestServices services;
        HttpTestServer server;
        int requests = 0;
        QString version = QStringLiteral("0.2.0");
        server.setHandler([&](const RecordedRequest&) {
            ++requests;
            // Hash and signature have the right lengths but match nothing, which does not matter
            // here: the installer is never downloaded in this test.
            return HttpTestServer::response(200, feedFor(version,
                                                         QStringLiteral("https://updates.example/setup.exe"),
                                                         10, QByteArray(32, 'h'), QByteArray(64, 's')));
        });
        // Given an empty address; the request count at the end shows that it sent nothing.
        UpdateChecker silent;
        silent.start(QString(), QStringLiteral("0.1.0"));
        UpdateChecker checker;
        QSignalSpy offered(&checker, &UpdateChecker::updateOffered);
        checker.start(QStringLiteral("http://127.0.0.1:%1/feed.json").arg(server.port()),
                      QStringLiteral("0.1.0"));
        // start() asks for the feed by itself, so the first offer arrives without a call to
        // checkNow().
        QTRY_COMPARE(offered.size(), 1);
        QCOMPARE(offered.first().first().toString(), QStringLiteral("0.2.0"));
        // The feed still says 0.2.0: it is asked for again, but the signal count stays at 1.
        QCoro::waitFor(checker.checkNow());
        QCOMPARE(offered.size(), 1);
        version = QStringLiteral("0.3.0");
        QCoro::waitFor(checker.checkNow());
        QCOMPARE(offered.size(), 2);
        QCOMPARE(checker.offer()->version, QStringLiteral("0.3.0"));
        // One request from start() and two from checkNow(); a fourth would have come from the
        // silent checker or from an extra check.
        QCOMPARE(requests, 3);
    }

    // The release tool signs with OpenSSL what the app verifies with libsodium.
    void feedOfTheReleaseToolIsAccepted() {
        QTemporaryDir folder;
        const auto key = folder.filePath(QStringLiteral("company.pem"));
        const auto installer = folder.filePath(QStringLiteral("setup.exe"));
        QFile file(installer);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(m_installer);
        file.close();
        // Gives the program's standard output, or nothing when it crashed or returned a non-zero
        // code.
        const auto run = [](const QString& program, const QStringList& arguments) {
            QProcess process;
            process.start(program, arguments);
            process.waitForFinished(30000);
            const bool ran = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
            return ran ? std::optional(process.readAllStandardOutput()) : std::nullopt;
        };
        // The key goes to a file, so the output may well be empty; what is tested is that there is
        // a result, not its text.
        QVERIFY(run(QStringLiteral("openssl"), {"genpkey", "-algorithm", "ed25519", "-out", key}));
        const QString tool = QStringLiteral(MD_SOURCE_DIR "/tools/update-feed/write_update_feed.py");
        const auto feed = run(QStringLiteral("python3"),
                              {tool, installer, "https://updates.example/setup.exe", "2.0.0", key});
        const auto printedKey = run(QStringLiteral("python3"), {tool, "--public-key", key});
        QVERIFY(feed && printedKey);
        // The tool prints the key as Base64 with white space around it, hence the trimming.
        // Decoded, an Ed25519 public key is 32 raw bytes.
        const auto publicKey = QByteArray::fromBase64(printedKey->trimmed());
        QCOMPARE(publicKey.size(), 32);
        const auto offer = updates::parseFeed(*feed);
        QVERIFY2(offer.ok(), qPrintable(offer.ok() ? QString() : offer.cause()));
        QCOMPARE(offer->version, QStringLiteral("2.0.0"));
        // verify() returns the reason for a refusal, so an empty result means that the installer
        // was accepted.
        const auto refused = updates::verify(m_installer, *offer, publicKey);
        QVERIFY2(!refused, qPrintable(refused.value_or(QString())));
        // One byte more than was signed must yield a reason.
        QVERIFY(updates::verify(m_installer + "x", *offer, publicKey));
    }

    // Only HTTPS, or plain HTTP to loopback, is asked at all.
    void refusesAFeedOverPlainHttpWithoutAsking() {
        TestServices services;
        DiagnosticCapture capture;
        const auto offer = QCoro::waitFor(updates::check(
            QUrl(QStringLiteral("http://updates.invalid/feed.json?channel=x")), QStringLiteral("0.1.0")));
        QVERIFY(!offer.ok());
        // The expected line names the address without its query: "?channel=x" is left out.
        QVERIFY(capture.contains(
            QStringLiteral("Update refused: the feed's address http://updates.invalid/feed.json "
                           "is not HTTPS")));
    }
};

// The tests need an event loop but no windows, so a core application is enough.
QTEST_GUILESS_MAIN(TestUpdates)
#include "tst_updates.moc"
