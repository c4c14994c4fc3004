/*
 * Tests how services are published in, withdrawn from and looked up through a shared registry of
 * plain pointers. A host owns the services it is given, writes their addresses into the registry's
 * slots and puts the earlier contents back when it is destroyed. The tests therefore open inner
 * scopes to end a host's life at a chosen point and then inspect the slots. Later tests drive the
 * static accessors and the code built on them, first with an empty registry and then with a filled
 * one. As the registry is shared by the whole process, its contents are swapped out around each
 * test.
 */
#include "TestSupport.h"
#include "core/AppServiceHost.h"
#include "core/DataSave/KeyValueStore.h"
#include "core/DataSave/MemoryCredentialStore.h"
#include "core/DataSave/SharePref.h"
#include "core/PlatformSetUp.h"
#include "core/platform/ConnectivityMonitor.h"
#include "core/platform/DeviceIdentity.h"
#include "core/platform/ReachabilityProbe.h"
#include "core/platform/windows/WindowsFacts.h"

#include <QDir>
#include <QStandardPaths>
#include <QTest>

using namespace testsupport;

namespace {
// Blocks until the coroutine finishes, running an event loop meanwhile, so a test slot can use its
// result like that of an ordinary call.
template <typename T> T await(QCoro::Task<T>&& task) {
    return QCoro::waitFor(std::move(task));
}

// Returns a reference, so assigning to a slot or to the whole object changes the live registry and
// not a copy.
AppServices& registry() {
    return AppServices::instance();
}
} // namespace

class TestAppServices : public QObject {
    Q_OBJECT
    AppServices m_saved;

private slots:
    // Each test starts from an empty registry and leaves it as it found it.
    void init() {
        // The copy must come before the reset, or the pointers to put back would be lost.
        m_saved = registry();
        registry() = AppServices{};
    }
    // Qt Test runs this even after a failed check has returned early from the test. Hosts local to
    // the test are gone by then, so this assignment has the last word on the slots.
    void cleanup() { registry() = m_saved; }

    // Only the probe slot is filled beforehand, which covers both outcomes: that slot must return
    // to its earlier pointer, the others to null.
    void hostPublishesEachServiceAndGivesTheSlotBackWhenItGoes() {
        ReachabilityProbe before({});
        registry().probe = &before;
        {
            AppServiceHost host;
            // Creating a host alone must leave the slots as they were; only its setters publish.
            QCOMPARE(registry().probe, &before);
            // The setters take ownership and hand back a raw pointer for comparison, valid only
            // while the host keeps that service.
            auto* facts = host.setDeviceFacts(systemWindowsFacts());
            auto* probe = host.setProbe(std::make_unique<ReachabilityProbe>(QList<ProbeTarget>{}));
            auto* connectivity = host.setConnectivity(std::make_unique<ConnectivityMonitor>());
            auto* store = host.setStore(std::make_unique<KeyValueStore>(QStringLiteral("unused.json")));
            auto* credentials = host.setCredentials(std::make_unique<MemoryCredentialStore>());
            QCOMPARE(registry().deviceFacts, facts);
            QCOMPARE(registry().probe, probe);
            QCOMPARE(registry().connectivity, connectivity);
            QCOMPARE(registry().store, store);
            QCOMPARE(registry().credentials, credentials);
            QCOMPARE(host.probe(), probe);
        }
        QCOMPARE(registry().probe, &before);
        QVERIFY(!registry().deviceFacts);
        QVERIFY(!registry().connectivity);
        QVERIFY(!registry().store);
        QVERIFY(!registry().credentials);
    }

    void noSlotEverPointsAtAServiceThatIsGoing() {
        // Optional, so that a handler that never ran can be told from one that ran and saw a null
        // store.
        std::optional<AppServices> whenFirstWent;
        std::optional<AppServices> whenSecondWent;
        {
            AppServiceHost host;
            auto* first = host.setStore(std::make_unique<KeyValueStore>(QStringLiteral("first.json")));
            // The signal is emitted during destruction and the handler runs at once in the same
            // thread, so the copy shows the slots at that very moment.
            connect(first, &QObject::destroyed, this, [&] { whenFirstWent = registry(); });
            auto* second = host.setStore(std::make_unique<KeyValueStore>(QStringLiteral("second.json")));
            connect(second, &QObject::destroyed, this, [&] { whenSecondWent = registry(); });
            // The replacement is in place before the one it replaces is destroyed.
            // Compared as addresses: a failure message would read the destroyed object.
            QVERIFY(whenFirstWent);
            QVERIFY(whenFirstWent->store == second);
            QVERIFY(registry().store == second);
        }
        QVERIFY(whenSecondWent);
        // No store was registered before the host, so the slot must already be null while the last
        // store is being destroyed.
        QVERIFY(!whenSecondWent->store);
    }

    void nestedHostsGiveBackTheOuterServices() {
        AppServiceHost outer;
        auto* outerCredentials = outer.setCredentials(std::make_unique<MemoryCredentialStore>());
        {
            AppServiceHost inner;
            inner.setCredentials(std::make_unique<MemoryCredentialStore>());
            // A second replacement still gives back what was there before the first.
            inner.setCredentials(std::make_unique<MemoryCredentialStore>());
            QVERIFY(registry().credentials != outerCredentials);
        }
        QCOMPARE(registry().credentials, outerCredentials);
    }

    void slotTakenOverMeanwhileIsLeftToItsNewOwner() {
        // Declared outside the block so that it outlives the host and the slot still points at a
        // live object when compared.
        MemoryCredentialStore other;
        {
            AppServiceHost host;
            host.setCredentials(std::make_unique<MemoryCredentialStore>());
            registry().credentials = &other;
        }
        // The slot was null before the host came, so a host that restored it unconditionally would
        // leave null here.
        QCOMPARE(registry().credentials, &other);
    }

    void startUpSetsUpThePlatformServicesIntoTheHost() {
        // Redirects the standard locations to test folders, so it has to precede start-up; the
        // expected path below is worked out under the same setting.
        QStandardPaths::setTestModeEnabled(true);
        DiagnosticCapture diagnostics;
        AppServiceHost host;
        setUpPlatformServices(startUpPlatformServices(host));
        QVERIFY2(diagnostics.lines().isEmpty(), qPrintable(diagnostics.lines().join('\n')));
        QVERIFY(registry().deviceFacts);
        QVERIFY(registry().store);
        // The store's file lies in the folder that the lookup before it found.
        QCOMPARE(
            registry().store->filePath(),
            QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath("store.json"));
    }

    // No host is created here, so each lookup meets the null slots left by init().
    void missingServicesAreFailuresNotCrashes() {
        DiagnosticCapture diagnostics;
        QVERIFY(!await(AppServices::hasInternet()));
        // The count is cumulative: one line after this call and two after the subscription
        // attempt, which also shows that the three lookups in between report only through their
        // result.
        QCOMPARE(diagnostics.lines().size(), 1);
        QVERIFY(diagnostics.lines().first().startsWith("Reachability probe: not available"));

        QCOMPARE(AppServices::requireStore().cause(), QStringLiteral("the key-value store is not available"));
        QCOMPARE(AppServices::requireCredentials().cause(),
                 QStringLiteral("the credential store is not available"));
        QCOMPARE(AppServices::requireDeviceFacts().cause(),
                 QStringLiteral("the device information provider is not available"));

        QObject context;
        const auto subscription = AppServices::subscribeToConnectivity(&context, [](const QString&) {});
        QVERIFY(!subscription);
        QCOMPARE(diagnostics.lines().size(), 2);
        QVERIFY(diagnostics.lines().last().startsWith("Connectivity monitor: not available"));

        // And so for the code that uses them.
        const auto saved = await(SharePrefence().Save("M-1", "key", "content", "5550100"));
        QVERIFY(!saved.ok());
        QCOMPARE(saved.cause(), QStringLiteral("the key-value store is not available"));
        QVERIFY(!await(SharePrefence().readMerchantID()).ok());
        QVERIFY(!await(SharePrefence().Clear()).ok());
        // Comes before the read so that the outcome depends on the empty registry and not on an
        // earlier call.
        resetDeviceIdentity();
        const auto identity = await(getDeviceIdentity());
        QVERIFY(!identity.ok());
        QVERIFY(identity.cause().contains("the device information provider is not available"));
    }

    void presentServicesAreHandedOut() {
        AppServiceHost host;
        auto* store = host.setStore(std::make_unique<KeyValueStore>(QStringLiteral("unused.json")));
        auto* credentials = host.setCredentials(std::make_unique<MemoryCredentialStore>());
        auto* facts = host.setDeviceFacts(systemWindowsFacts());
        auto* connectivity = host.setConnectivity(std::make_unique<ConnectivityMonitor>());
        QCOMPARE(AppServices::requireStore().value(), store);
        QCOMPARE(AppServices::requireCredentials().value(), credentials);
        QCOMPARE(AppServices::requireDeviceFacts().value(), facts);

        QObject context;
        // Declared before the subscription, whose callback holds a reference to it, and so
        // destroyed after it.
        QStringList kinds;
        auto subscription =
            AppServices::subscribeToConnectivity(&context, [&](const QString& kind) { kinds.append(kind); });
        QVERIFY(subscription);
        connectivity->report(QStringLiteral("none"));
        // No event loop runs between the report and this check, so delivery must be immediate. The
        // exact match also means that subscribing alone adds no entry.
        QCOMPARE(kinds, QStringList{"none"});
    }
};

// Supplies a main() with a core application and no GUI, enough for the event loop that await()
// needs.
QTEST_GUILESS_MAIN(TestAppServices)
#include "tst_appservices.moc"
