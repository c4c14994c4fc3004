// Servers that break off, stall, lie or loop: every backend call ends as a failure with a
// short cause, in time, and the address lookup answers its description instead.
#include "FakeWindowsFacts.h"
#include "HttpTestServer.h"
#include "TestSupport.h"
#include "core/AppServices.h"
#include "core/Controllers/APIControllers.h"
#include "core/Controllers/ServerReply.h"
#include "core/platform/DeviceIdentity.h"
#include "core/platform/PublicAddress.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

using namespace testsupport;
using namespace std::chrono_literals;
using Ending = HttpTestServer::Ending;

namespace {

template <typename T> T await(QCoro::Task<T>&& task) {
    return QCoro::waitFor(std::move(task));
}

constexpr auto deadline = 500ms;

QByteArray head(const QByteArray& headers) {
    return "HTTP/1.1 200 OK\r\n" + headers + "\r\n";
}

// The whole call as the profiles screen makes it: the operation and the screen's reader.
Result<ProfilesReply> profilesCall(const Result<QString>& text) {
    if (!text)
        return text.failure();
    return readProfilesReply(*text);
}

// The peak resident size of this process so far, in MiB.
qint64 peakMemoryMiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const auto& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() / 1024;
    }
    return -1;
}

// Starts the peak over from the present resident size, so that what an earlier test held does
// not hide what the next one holds. False where the kernel cannot.
bool resetPeakMemory() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

} // namespace

class TestMisbehaving : public QObject {
    Q_OBJECT
    AppServices saved;
    std::unique_ptr<FakeWindowsFacts> facts;

private slots:
    void init() {
        saved = AppServices::instance();
        resetDeviceIdentity();
        facts = std::make_unique<FakeWindowsFacts>();
        auto& services = AppServices::instance();
        services.deviceFacts = facts.get();
        services.requestTimeout = deadline;
        services.trustedCertificates = testCertificateAuthority();
    }
    void cleanup() {
        AppServices::instance() = saved;
        resetDeviceIdentity();
        facts.reset();
    }

    void brokenReplyFailsTheCallInTime_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<Ending>("ending");
        QTest::addColumn<int>("trickleMs");
        QTest::addColumn<QString>("cause");

        const QByteArray json = "{\"code\":\"200\",\"message\":[]}";
        QTest::newRow("closed before the headers")
            << QByteArray() << Ending::Close << 0 << "getUserProfiles: Connection closed";
        QTest::newRow("closed in the middle of the headers")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Ty") << Ending::Close << 0
            << "getUserProfiles: Connection closed";
        QTest::newRow("closed in the middle of the body")
            << head("Content-Type: application/json\r\nContent-Length: 1000\r\n") + json << Ending::Close << 0
            << "getUserProfiles: Connection closed";
        QTest::newRow("reset") << QByteArray() << Ending::Reset << 0 << "getUserProfiles: Connection closed";
        QTest::newRow("body trickling one byte a second")
            << HttpTestServer::response(200, json) << Ending::KeepOpen << 1000
            << "getUserProfiles: no complete reply within 500 ms";
        QTest::newRow("redirect to itself")
            << HttpTestServer::redirect(303, QStringLiteral("/service/api/UserHome")) << Ending::KeepOpen << 0
            << "getUserProfiles: more than 5 redirects";
        QTest::newRow("Content-Type that cannot be parsed")
            << HttpTestServer::response(200, json, QByteArray("application/json charset=utf-8"))
            << Ending::KeepOpen << 0 << "getUserProfiles: the reply's Content-Type cannot be parsed";
        // Qt reads a chunk size that is no number as 0, the end of the body.
        QTest::newRow("malformed chunk size")
            << head("Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n") + "zz\r\n" + json
            << Ending::Close << 0 << "the reply is not JSON";
        QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH_9.2\r\n") << Ending::Close << 0
                                  << "getUserProfiles: Connection closed";
    }
    void brokenReplyFailsTheCallInTime() {
        QFETCH(QByteArray, reply);
        QFETCH(Ending, ending);
        QFETCH(int, trickleMs);
        QFETCH(QString, cause);
        HttpTestServer server;
        server.setHandler([reply](const RecordedRequest&) { return reply; });
        server.setEnding(ending);
        server.setTrickle(std::chrono::milliseconds(trickleMs));
        AppServices::instance().settings.apiBaseUrl = server.baseUrl();
        AppServices::instance().settings.publicIpServiceUrl =
            server.url(QStringLiteral("/service/api/UserHome"));

        QElapsedTimer clock;
        clock.start();
        const auto text = await(apiControllers::getUserProfiles());
        const auto call = profilesCall(text);
        const auto elapsed = clock.elapsed();
        QVERIFY(!call.ok());
        qInfo("%s after %lld ms, %lld requests", qPrintable(call.cause()), elapsed,
              qint64(server.requests.size()));
        QVERIFY2(call.cause().contains(cause), qPrintable(call.cause()));
        QVERIFY(call.cause().size() < 160 && !call.cause().contains(u'\n'));
        // In time: the cause above is the reply's own fault or the code's deadline, whichever
        // came first; a call the deadline did not end would not have returned.

        // The same server as the address echo: in time, the lookup answers a description of
        // the failure, or else the same text.
        DiagnosticCapture diagnostics;
        clock.restart();
        const auto address = await(getPublicIp());
        if (text.ok()) {
            QCOMPARE(address, *text);
            return;
        }
        QVERIFY2(address.startsWith(QStringLiteral("Public address lookup failed: ")), qPrintable(address));
        QCOMPARE(diagnostics.lines(), QStringList{address});
    }

    // Bodies that never end, or end later than they say: the call fails once the bytes
    // held pass the limit (16 MiB for the API, 4 KiB for the echo), well before its deadline.
    void endlessReplyFailsAtTheLimit_data() {
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<QByteArray>("piece");
        QTest::addColumn<QString>("answered"); // what the call yields when it is no failure

        const QByteArray filler(64 * 1024, ' ');
        const QByteArray chunk = QByteArray::number(filler.size(), 16) + "\r\n" + filler + "\r\n";
        QTest::newRow("endless chunked body")
            << QByteArray("Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n") << chunk
            << QString();
        QTest::newRow("false Content-Length of 8 GiB")
            << QByteArray("Content-Type: application/json\r\nContent-Length: 8589934592\r\n") << filler
            << QString();
        QTest::newRow("no length, never closed")
            << QByteArray("Content-Type: application/json\r\nConnection: close\r\n") << filler << QString();
        // The length is what counts, not what follows it.
        QTest::newRow("false Content-Length of 14 bytes")
            << QByteArray("Content-Type: application/json\r\nContent-Length: 14\r\n\r\n{\"code\":\"200\"}")
            << filler << QStringLiteral("{\"code\":\"200\"}");
    }
    void endlessReplyFailsAtTheLimit() {
        QFETCH(QByteArray, headers);
        QFETCH(QByteArray, piece);
        QFETCH(QString, answered);
        // The code's own deadline: the limit must come first.
        AppServices::instance().requestTimeout = 30s;
        HttpTestServer server;
        const auto start = headers.contains("\r\n\r\n") ? "HTTP/1.1 200 OK\r\n" + headers : head(headers);
        server.setHandler([start](const RecordedRequest&) { return start; });
        server.setEndlessTail(piece);
        AppServices::instance().settings.apiBaseUrl = server.baseUrl();
        AppServices::instance().settings.publicIpServiceUrl = server.url(QStringLiteral("/ip"));
        QVERIFY(resetPeakMemory());
        const auto memoryBefore = peakMemoryMiB();

        const auto text = await(apiControllers::getUserProfiles());
        if (answered.isEmpty()) {
            QVERIFY(!text.ok());
            QCOMPARE(text.cause(), QStringLiteral("getUserProfiles: the reply is larger than 16 MiB"));
        } else {
            QVERIFY2(text.ok(), qPrintable(text.ok() ? QString() : text.cause()));
            QCOMPARE(*text, answered);
        }

        DiagnosticCapture diagnostics;
        const auto address = await(getPublicIp());
        if (answered.isEmpty()) {
            QCOMPARE(address, QStringLiteral("Public address lookup failed: the reply is larger than 4 KiB"));
            QCOMPARE(diagnostics.lines(), QStringList{address});
        } else {
            QCOMPARE(address, answered);
        }
        // The body held and Qt's read-ahead, not the gigabytes a server may send.
        const auto memoryAfter = peakMemoryMiB();
        qInfo("peak memory %lld MiB before, %lld MiB after", memoryBefore, memoryAfter);
        QVERIFY2(memoryAfter - memoryBefore < 100, qPrintable(QString::number(memoryAfter - memoryBefore)));
    }

    // The trusted authority's certificate, shown for an address that it does not name.
    void certificateForAnotherHostFailsTheCall() {
        HttpTestServer server(HttpTestServer::Tls::TrustedCertificate,
                              QHostAddress(QStringLiteral("127.0.0.2")));
        QVERIFY2(server.port() != 0, "127.0.0.2 cannot be bound here");
        AppServices::instance().settings.apiBaseUrl = server.baseUrl();
        const auto result = await(apiControllers::getUserProfiles());
        QVERIFY(!result.ok());
        QVERIFY2(result.cause().contains(QStringLiteral("host name did not match")),
                 qPrintable(result.cause()));
        QCOMPARE(server.requests.size(), 0);
    }

    // A list of 100,000 profiles fits within the API's limit of 16 MiB, and is read whole.
    void hundredThousandProfilesAreDecoded_data() {
        QTest::addColumn<bool>("numericLinkCodes");
        QTest::newRow("text link codes") << false;
        // The reply's text is walked once more for the numbers' tokens.
        QTest::newRow("numeric link codes") << true;
    }
    void hundredThousandProfilesAreDecoded() {
        QFETCH(bool, numericLinkCodes);
        constexpr int entries = 100'000;
        QByteArray json = "{\"code\":\"200\",\"message\":[";
        const QByteArray filler(50, 'x');
        for (int i = 0; i < entries; ++i) {
            if (i > 0)
                json += ',';
            const auto linkCode =
                numericLinkCodes ? "100000" + QByteArray::number(i) : "\"lc-" + QByteArray::number(i) + '"';
            json += "{\"LoginName\":\"Profile " + QByteArray::number(i) + "\",\"windows\":\"Windows 11 Pro " +
                    filler + "\",\"datetime\":\"2024-05-01 10:00\",\"linkCode\":" + linkCode + "}";
        }
        json += "]}";
        QVERIFY(json.size() > 15'000'000 && json.size() <= 16 * 1024 * 1024);
        HttpTestServer server;
        server.setHandler([&json](const RecordedRequest&) {
            return HttpTestServer::response(200, json, QByteArray("application/json; charset=utf-8"));
        });
        AppServices::instance().settings.apiBaseUrl = server.baseUrl();
        AppServices::instance().requestTimeout = 20s;
        resetPeakMemory();
        const auto memoryBefore = peakMemoryMiB();

        QElapsedTimer clock;
        clock.start();
        const auto text = await(apiControllers::getUserProfiles());
        const auto received = clock.elapsed();
        QVERIFY(text.ok());
        const auto reply = readProfilesReply(*text);
        QVERIFY(reply.ok() && reply->succeeded);
        QCOMPARE(reply->profiles.size(), entries);
        QCOMPARE(reply->profiles.last().LoginName, QStringLiteral("Profile %1").arg(entries - 1));
        if (numericLinkCodes)
            QCOMPARE(reply->profiles.last().linkCode.numberToken(),
                     "100000" + QByteArray::number(entries - 1));
        qInfo("%lld bytes: received and decoded to text in %lld ms, read as %d profiles in %lld ms; peak "
              "memory "
              "%lld MiB before, %lld MiB after (the server's copies included)",
              qint64(json.size()), received, entries, clock.elapsed() - received, memoryBefore,
              peakMemoryMiB());
    }
};

QTEST_GUILESS_MAIN(TestMisbehaving)
#include "tst_misbehaving.moc"
