// A screen reader hears the dashboard's pages: the app turns the engine's accessibility on when
// the session's accessibility bus says assistive technology runs. On a session bus of its own,
// with the real bus launcher and the real engine.
#include "BrowserTestMain.h"
#include "LoopbackSite.h"
#include "TestSupport.h"
#include "ui/platform/BrowserEngine.h"
#include "ui/platform/EngineProcess.h"
#include "webcontrol/WebControl.h"

#include <QAccessible>
#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QTest>

using namespace testsupport;

namespace {

const QString a11yBus = QStringLiteral("org.a11y.Bus");

QDBusMessage a11yCall(const QString& interface, const QString& method, const QVariantList& arguments) {
    auto call = QDBusMessage::createMethodCall(a11yBus, QStringLiteral("/org/a11y/bus"), interface, method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
}

// What an assistive technology does to say it runs (or stops).
bool setStatus(const QString& property, bool on) {
    return a11yCall(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
                    {QStringLiteral("org.a11y.Status"), property, QVariant::fromValue(QDBusVariant(on))})
               .type() == QDBusMessage::ReplyMessage;
}

bool busLauncherRuns() {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(a11yBus);
}

// The headings a screen reader finds below root, by their names.
QStringList headings(QAccessibleInterface* root) {
    QStringList found;
    if (!root)
        return found;
    if (root->role() == QAccessible::Heading)
        found.append(root->text(QAccessible::Name));
    for (int i = 0; i < root->childCount(); ++i)
        found.append(headings(root->child(i)));
    return found;
}

} // namespace

class TestPageAccessibility : public QObject {
    Q_OBJECT
    QProcess m_sessionBus;

private slots:
    void initTestCase() {
        // A session bus of this test alone: what it turns on there reaches no other program.
        m_sessionBus.start(
            QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        QVERIFY2(m_sessionBus.waitForStarted(), "dbus-daemon is missing");
        QVERIFY(m_sessionBus.waitForReadyRead(10000));
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_sessionBus.readLine().trimmed());
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        QVERIFY(!qEnvironmentVariableIsSet("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY"));
    }

    void cleanupTestCase() {
        // The bus launcher ends with its session bus.
        m_sessionBus.terminate();
        m_sessionBus.waitForFinished(5000);
    }

    // Without an accessibility bus nothing runs, and the question does not start one; with one,
    // either of its two switches says so.
    void assistiveTechnologyIsWhatTheBusSays() {
        QVERIFY(!assistiveTechnologyRuns());
        QVERIFY(!busLauncherRuns());

        // The launcher starts on the first call for it, as it does for a screen reader.
        QCOMPARE(a11yCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"), {}).type(),
                 QDBusMessage::ReplyMessage);
        QVERIFY(setStatus(QStringLiteral("IsEnabled"), false));
        QVERIFY(setStatus(QStringLiteral("ScreenReaderEnabled"), false));
        QVERIFY(!assistiveTechnologyRuns());
        QVERIFY(setStatus(QStringLiteral("ScreenReaderEnabled"), true));
        QVERIFY(assistiveTechnologyRuns());
        QVERIFY(setStatus(QStringLiteral("ScreenReaderEnabled"), false));
        QVERIFY(setStatus(QStringLiteral("IsEnabled"), true));
        QVERIFY(assistiveTechnologyRuns());
    }

    // With assistive technology on when the engine starts, a page's heading is in the tree a
    // screen reader reads, below the dashboard's view.
    void pageHeadingIsReadable() {
        QVERIFY(setStatus(QStringLiteral("IsEnabled"), true));
        TestServices services;
        LoopbackSite site([](const QString&, int) {
            return QStringLiteral("<title>Orders</title><h1>Today's orders</h1><p>Three new orders.</p>");
        });
        services.settings().dashboardBaseUrl = site.url({});
        // The engine starts here, as for the first dashboard.
        auto control = BrowserEngine::createControl(site.url("/desktoplogin"));
        QVERIFY(!QCoro::waitFor(control->initialize()));
        QVERIFY(!QCoro::waitFor(control->loadUrl(site.url("/desktoplogin"))));
        auto* view = control->view();
        view->resize(800, 600);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        // A screen reader reads the tree.
        QAccessible::setActive(true);
        QTRY_VERIFY_WITH_TIMEOUT(
            headings(QAccessible::queryAccessibleInterface(view)).contains(QStringLiteral("Today's orders")),
            15000);
        QAccessible::setActive(false);
        QCoro::waitFor(control->dispose());
    }
};

MD_BROWSER_TEST_MAIN(TestPageAccessibility)
#include "tst_pageaccessibility.moc"
