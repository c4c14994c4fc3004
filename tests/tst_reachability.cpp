#include "TestSupport.h"
#include "core/AppServices.h"
#include "core/AppSettings.h"
#include "core/platform/ConnectivityMonitor.h"
#include "core/platform/ProxySettings.h"
#include "core/platform/ReachabilityProbe.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QNetworkInformation>
#include <QScopeGuard>
#include <QTest>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {
template <typename T> T await(QCoro::Task<T>&& task) {
    return QCoro::waitFor(std::move(task));
}

// The probe's own connect time-out when none is set.
constexpr auto defaultConnectTimeout = 10s;
// Longer than any answer a loaded machine needs, so a time bound below it fails only when the
// probe waits for a time-out it should not wait for.
constexpr auto patientTimeout = 60s;
} // namespace

class TestReachability : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { proxysettings::followSystem(); }

    // Where only the system's proxy may go out, a connection to it counts; where the backend
    // is reached directly, the proxy of another address is not tried.
    void systemProxyForTheBackendCountsAsReachable_data() {
        QTest::addColumn<QString>("proxy"); // "accepting", "refusing", "unanswered"
        QTest::addColumn<QString>("noProxy");
        QTest::addColumn<bool>("reachable");
        QTest::newRow("direct refused, proxy reachable") << "accepting"
                                                         << "" << true;
        QTest::newRow("direct refused, proxy refused") << "refusing"
                                                       << "" << false;
        QTest::newRow("direct refused, proxy unanswered") << "unanswered"
                                                          << "" << false;
        QTest::newRow("no proxy for the backend") << "accepting"
                                                  << "backend.test" << false;
    }
    void systemProxyForTheBackendCountsAsReachable() {
        QFETCH(QString, proxy);
        QFETCH(QString, noProxy);
        QFETCH(bool, reachable);
        AcceptingTarget accepting;
        BlackholeTarget unanswered;
        const auto proxyTarget = proxy == "accepting"  ? accepting.target()
                                 : proxy == "refusing" ? refusingTarget()
                                                       : unanswered.target();
        qputenv("http_proxy", QStringLiteral("http://127.0.0.1:%1").arg(proxyTarget.port).toUtf8());
        qputenv("no_proxy", noProxy.toUtf8());
        const auto savedSettings = AppServices::instance().settings;
        AppServices::instance().settings.apiBaseUrl = QStringLiteral("http://backend.test:8470");
        const auto restore = qScopeGuard([&] {
            qunsetenv("http_proxy");
            qunsetenv("no_proxy");
            AppServices::instance().settings = savedSettings;
        });

        ReachabilityProbe probe({refusingTarget(), refusingTarget()});
        const auto timeout = 400ms;
        probe.setConnectTimeout(timeout);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(await(probe.hasInternet()), reachable);
        // The proxy's attempt has the same time-out as the direct ones.
        QVERIFY(std::chrono::nanoseconds(clock.nsecsElapsed()) < defaultConnectTimeout);
        QTRY_COMPARE(accepting.accepted, proxy == "accepting" && noProxy.isEmpty() ? 1 : 0);
    }

    void parsesProbeTargets_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QList<ProbeTarget>>("expected");
        QTest::newRow("bare IPv4 takes port 53") << "1.1.1.1" << QList<ProbeTarget>{{"1.1.1.1", 53}};
        QTest::newRow("IPv4 with port") << "127.0.0.1:8470" << QList<ProbeTarget>{{"127.0.0.1", 8470}};
        QTest::newRow("bare IPv6 takes port 53")
            << "2606:4700:4700::1111" << QList<ProbeTarget>{{"2606:4700:4700::1111", 53}};
        QTest::newRow("bracketed IPv6 with port") << "[::1]:8443" << QList<ProbeTarget>{{"::1", 8443}};
        QTest::newRow("bracketed IPv6 without port") << "[::1]" << QList<ProbeTarget>{{"::1", 53}};
        QTest::newRow("list keeps order")
            << "9.9.9.9;[::1]:1;localhost:2"
            << QList<ProbeTarget>{{"9.9.9.9", 53}, {"::1", 1}, {"localhost", 2}};
        QTest::newRow("bad port skipped")
            << "127.0.0.1:x;127.0.0.1:99999;8.8.8.8" << QList<ProbeTarget>{{"8.8.8.8", 53}};
    }
    void parsesProbeTargets() {
        QFETCH(QString, list);
        QFETCH(QList<ProbeTarget>, expected);
        QCOMPARE(AppSettings::parseProbeTargets(list), expected);
    }

    void oneAcceptingTargetAnswersTrueWithoutWaitingForTheOthers() {
        AcceptingTarget accepting;
        BlackholeTarget blackholes[5];
        QList<ProbeTarget> targets;
        for (auto& hole : blackholes)
            targets.append(hole.target());
        targets.insert(3, accepting.target());
        ReachabilityProbe probe(targets);
        probe.setConnectTimeout(patientTimeout);

        QElapsedTimer clock;
        clock.start();
        QVERIFY(await(probe.hasInternet()));
        QVERIFY(std::chrono::nanoseconds(clock.nsecsElapsed()) < patientTimeout);
        QTRY_COMPARE(accepting.accepted, 1);
    }

    void noTargetAcceptingAnswersFalse() {
        ReachabilityProbe probe({refusingTarget(), refusingTarget(), refusingTarget()});
        probe.setConnectTimeout(patientTimeout);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!await(probe.hasInternet()));
        // Refusals are final at once; the round does not sit out the time-out.
        QVERIFY(std::chrono::nanoseconds(clock.nsecsElapsed()) < patientTimeout);
    }

    void unansweredTargetsAnswerFalseAtTheTimeout() {
        BlackholeTarget first, second;
        ReachabilityProbe probe({first.target(), refusingTarget(), second.target()});
        const auto timeout = 400ms;
        probe.setConnectTimeout(timeout);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!await(probe.hasInternet()));
        // At the time-out set, not the default one, and not at the refusal, which comes at
        // once. The probe's timers are coarse ones, which Qt may fire early (seen here below
        // 95 % on a loaded machine), so the floor only tells the time-out from a refusal.
        QVERIFY(std::chrono::nanoseconds(clock.nsecsElapsed()) >= timeout * 3 / 4);
        QVERIFY(std::chrono::nanoseconds(clock.nsecsElapsed()) < defaultConnectTimeout);
    }

    void noTargetsAnswerFalse() {
        ReachabilityProbe probe({});
        QVERIFY(!await(probe.hasInternet()));
    }

    void concurrentCallsRunIndependentRounds() {
        AcceptingTarget accepting;
        BlackholeTarget hole;
        ReachabilityProbe probe({hole.target(), accepting.target()});
        probe.setConnectTimeout(patientTimeout);
        // Both rounds start at once, before either is awaited.
        auto first = probe.hasInternet();
        auto second = probe.hasInternet();
        QVERIFY(await(std::move(first)));
        QVERIFY(await(std::move(second)));
        // Each round made its own connection: nothing is shared or cached between calls.
        QTRY_COMPARE(accepting.accepted, 2);
        QVERIFY(await(probe.hasInternet()));
        QTRY_COMPARE(accepting.accepted, 3);
    }

    void connectivityKindsOutsideTheSixCountAsNone_data() {
        QTest::addColumn<QString>("reported");
        QTest::addColumn<QString>("delivered");
        for (const char* kind : {"wifi", "ethernet", "mobile", "bluetooth", "vpn", "other", "none"})
            QTest::newRow(kind) << kind << kind;
        QTest::newRow("unknown") << "satellite"
                                 << "none";
        QTest::newRow("empty") << ""
                               << "none";
    }
    void connectivityKindsOutsideTheSixCountAsNone() {
        QFETCH(QString, reported);
        QFETCH(QString, delivered);
        ConnectivityMonitor monitor;
        QStringList seen;
        auto subscription = monitor.subscribe(this, [&](const QString& kind) { seen.append(kind); });
        monitor.report(reported);
        ConnectivityMonitor::cancel(subscription);
        monitor.report(reported);
        QCOMPARE(seen, QStringList{delivered});
    }

    // The system's backend costs the start-up a plugin and a first system question: with
    // followSystemWhenSubscribed() it loads at the first subscription, once.
    void systemBackendLoadsAtTheFirstSubscription() {
        QVERIFY(!QNetworkInformation::instance());
        ConnectivityMonitor monitor;
        monitor.followSystemWhenSubscribed();
        QVERIFY(!QNetworkInformation::instance());
        DiagnosticCapture diagnostics;
        auto subscription = monitor.subscribe(this, [](const QString&) {});
        const bool following = QNetworkInformation::instance() != nullptr;
        // Where the system has no backend, that is said once, not at every call.
        QCOMPARE(diagnostics.lines().size(), following ? 0 : 1);
        QCOMPARE(monitor.followSystem(), following);
        auto second = monitor.subscribe(this, [](const QString&) {});
        QCOMPARE(diagnostics.lines().size(), following ? 0 : 1);
        ConnectivityMonitor::cancel(subscription);
        ConnectivityMonitor::cancel(second);
    }
};

QTEST_GUILESS_MAIN(TestReachability)
#include "tst_reachability.moc"
