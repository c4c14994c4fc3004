#include "ButtonFinder.h"
#include "FakeWebControl.h"
#include "FakeWindowsFacts.h"
#include "HttpTestServer.h"
#include "StackWindow.h"
#include "TestSupport.h"
#include "core/AppServices.h"
#include "core/Controllers/TextControllers.h"
#include "core/platform/DeviceIdentity.h"
#include "ui/Components/AddUserDialog.h"
#include "ui/Components/CredentialSubmission.h"
#include "ui/Components/FormComponents.h"
#include "ui/Components/Loader.h"
#include "ui/Components/Toast.h"
#include "ui/Controllers/NavigationContol.h"
#include "ui/Controllers/PageStack.h"
#include "ui/Screens/Form.h"
#include "ui/Screens/HomePage.h"
#include "ui/Screens/NoConnection.h"
#include "ui/Screens/Splash.h"
#include "ui/Screens/UsersProfiles.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace testsupport;
using namespace std::chrono_literals;

// One submission at a time on each of the three screens that sign in, whatever reaches the
// handler while one runs: a second press, Enter in a field, a press over the busy overlay
// (as an accessibility action would make it). Also the Retry buttons' single check.
namespace {

enum class Path { Login, DashboardAddUser, ProfilesAddUser };
enum class Presses { TwoAtOnce, PressThenEnter, EnterTwice, AgainDuringTheRequest };

QString messageOnTop(PageStack* stack) {
    auto* top = stack->top();
    if (!top || top->kind() != Route::Kind::Dialog)
        return {};
    auto* text = top->content()->findChild<QLabel*>(QStringLiteral("alertContent"));
    return text ? text->text() : QString();
}

} // namespace
Q_DECLARE_METATYPE(Path)
Q_DECLARE_METATYPE(Presses)

class TestSubmission : public QObject {
    Q_OBJECT
    FakeWebControlFactory m_webControls;
    std::unique_ptr<FakeWindowsFacts> m_facts;
    std::unique_ptr<AcceptingTarget> m_internet;
    std::unique_ptr<TestServices> m_services;
    std::unique_ptr<HttpTestServer> m_backend;
    std::unique_ptr<StackWindow> m_window;
    QByteArray m_loginReply;

    PageStack* stack() const { return m_window->stack(); }

    int requestsTo(const QByteArray& target) const {
        int count = 0;
        for (const auto& request : m_backend->requests)
            count += request.target == target;
        return count;
    }

    void fill() {
        TextControllers::merchantID().setText(QStringLiteral("M-1"));
        TextControllers::merchantKey().setText(QStringLiteral("key"));
        TextControllers::contentKey().setText(QStringLiteral("content"));
        TextControllers::mobile().setText(QStringLiteral("0123"));
    }

    // Opens the screen of path with its credential block filled, and yields the block's
    // container and the gate that guards its submission.
    std::pair<QWidget*, RunGate*> open(Path path) {
        switch (path) {
        case Path::Login: {
            auto* form = new merchantForm;
            stack()->push(form);
            fill();
            return {form, &form->state()->submission()};
        }
        case Path::DashboardAddUser: {
            auto* dashboard = new homePage(m_backend->url(QStringLiteral("/desktoplogin")));
            stack()->push(dashboard);
            dashboard->state()->AddUserAlert();
            fill();
            return {stack()->top()->content(), &dashboard->state()->submission()};
        }
        case Path::ProfilesAddUser: {
            auto* profiles = new UserProfiles;
            stack()->push(profiles);
            profiles->state()->alert();
            fill();
            return {stack()->top()->content(), &profiles->state()->submission()};
        }
        }
        return {};
    }

    // What the one successful submission of path leaves on the stack.
    void verifyOneOutcome(Path path) {
        switch (path) {
        case Path::Login:
            QTRY_COMPARE(stack()->routes().size(), 2);
            QVERIFY(qobject_cast<homePage*>(stack()->topScreen()));
            break;
        case Path::DashboardAddUser:
            QTRY_VERIFY(qobject_cast<UserProfiles*>(stack()->topScreen()));
            QCOMPARE(stack()->routes().size(), 1);
            break;
        case Path::ProfilesAddUser:
            QTRY_COMPARE(messageOnTop(stack()), QStringLiteral("User added"));
            // The add-user dialog closed; one message dialog over the screen.
            QCOMPARE(stack()->routes().size(), 2);
            break;
        }
    }

private slots:
    void init() {
        resetDeviceIdentity();
        m_facts = std::make_unique<FakeWindowsFacts>();
        m_internet = std::make_unique<AcceptingTarget>();
        m_services = std::make_unique<TestServices>(QList<ProbeTarget>{m_internet->target()});
        m_backend = std::make_unique<HttpTestServer>();
        m_loginReply = QJsonDocument(QJsonObject{{"code", "200"},
                                                 {"message", "User added"},
                                                 {"pageId", 0},
                                                 {"link", m_backend->url(QStringLiteral("/desktoplogin?c"))}})
                           .toJson(QJsonDocument::Compact);
        m_backend->setHandler([this](const RecordedRequest& request) {
            if (request.target == "/ip")
                return HttpTestServer::response(200, "127.0.0.1", QByteArray("text/plain"));
            if (request.target == "/service/api/desktop")
                return HttpTestServer::response(200, m_loginReply);
            return HttpTestServer::response(200, "{\"code\":\"200\",\"message\":[]}");
        });
        auto& services = AppServices::instance();
        services.deviceFacts = m_facts.get();
        services.requestTimeout = 10s;
        services.settings.apiBaseUrl = m_backend->baseUrl();
        services.settings.dashboardBaseUrl = m_backend->baseUrl();
        services.settings.publicIpServiceUrl = m_backend->url(QStringLiteral("/ip"));
        m_window = std::make_unique<StackWindow>();
        QVERIFY(m_window->show());
    }

    void cleanup() {
        m_window.reset();
        Load::unload();
        m_services.reset();
        m_backend.reset();
        m_internet.reset();
        m_facts.reset();
        resetDeviceIdentity();
        TextControllers::clearAll();
    }

    void oneSubmissionAtATime_data() {
        QTest::addColumn<Path>("path");
        QTest::addColumn<Presses>("presses");
        const std::pair<const char*, Path> paths[] = {{"login", Path::Login},
                                                      {"dashboard add-user", Path::DashboardAddUser},
                                                      {"profiles add-user", Path::ProfilesAddUser}};
        const std::pair<const char*, Presses> pressings[] = {
            {"two presses at once", Presses::TwoAtOnce},
            {"a press, then Enter", Presses::PressThenEnter},
            {"Enter twice", Presses::EnterTwice},
            {"a press during the request", Presses::AgainDuringTheRequest}};
        for (const auto& [pathName, path] : paths) {
            for (const auto& [pressName, presses] : pressings)
                QTest::addRow("%s, %s", pathName, pressName) << path << presses;
        }
    }
    void oneSubmissionAtATime() {
        QFETCH(Path, path);
        QFETCH(Presses, presses);
        // The reply takes a while, so that a press can come while the request runs.
        m_backend->setTrickle(2ms);
        auto [container, gate] = open(path);
        QVERIFY(container && gate);
        QPointer<QPushButton> submit = shownButtonIn(container, QStringLiteral("Submit"));
        QVERIFY(submit);
        auto* field = container->findChild<CredentialLineEdit*>();
        QVERIFY(field);
        QVERIFY(m_window->show());
        QVERIFY(submit->isEnabled());

        const auto enter = [field] { QTest::keyClick(field, Qt::Key_Return); };
        switch (presses) {
        case Presses::TwoAtOnce:
            // Both before the probe (or, on the dashboard, the request) can answer.
            m_window->clickOn(submit);
            m_window->clickOn(submit);
            break;
        case Presses::PressThenEnter:
            m_window->clickOn(submit);
            enter();
            break;
        case Presses::EnterTwice:
            enter();
            enter();
            break;
        case Presses::AgainDuringTheRequest:
            m_window->clickOn(submit);
            QTRY_COMPARE(requestsTo("/service/api/desktop"), 1);
            submit->click();
            enter();
            break;
        }
        // The button shows that the submission runs.
        QVERIFY(gate->isRunning());
        QVERIFY(!submit->isEnabled());
        QCOMPARE(submit->cursor().shape(), Qt::BusyCursor);

        QPointer<RunGate> watched(gate);
        verifyOneOutcome(path);
        QTRY_VERIFY(!watched || !watched->isRunning());
        QCOMPARE(requestsTo("/service/api/desktop"), 1);
        if (submit) {
            QVERIFY(submit->isEnabled());
            QCOMPARE(submit->cursor().shape(), Qt::PointingHandCursor);
        }
    }

    // After a run ends, by any way, the next press is taken again.
    void theButtonComesBackAfterARefusal() {
        m_loginReply = R"({"code":"401","message":"Wrong key"})";
        auto [container, gate] = open(Path::Login);
        auto* submit = shownButtonIn(container, QStringLiteral("Submit"));
        m_window->clickOn(submit);
        QTRY_COMPARE(messageOnTop(stack()), QStringLiteral("Wrong key"));
        QVERIFY(!gate->isRunning());
        QVERIFY(submit->isEnabled());
        m_window->clickOn(shownButtonIn(stack()->top()->content(), QStringLiteral("Dismiss")));
        QTRY_VERIFY(stack()->top()->content() == container);
        m_window->clickOn(submit);
        QTRY_COMPARE(messageOnTop(stack()), QStringLiteral("Wrong key"));
        QCOMPARE(requestsTo("/service/api/desktop"), 2);
    }

    void retryPressedThreeTimesChecksOnce() {
        auto* screen = new NoConnection;
        auto* base = new QWidget;
        stack()->push(base);
        auto task = NavigationContol::pushForResult(base, screen);
        QPointer<NoConnection> guard(screen);
        auto* retry = shownButtonIn(screen, QStringLiteral("Retry"));
        QVERIFY(retry);
        m_window->clickOn(retry);
        m_window->clickOn(retry);
        retry->click();
        QCOMPARE(QCoro::waitFor(std::move(task)).toInt(), 1);
        QCOMPARE(m_internet->accepted, 1);
        QTRY_VERIFY(!guard);
        QCOMPARE(stack()->top()->content(), base);
    }

    void startUpRetryPressedThreeTimesChecksOnce() {
        m_services->setProbeTargets({refusingTarget()});
        auto* splash = new Splash;
        stack()->push(splash);
        QTRY_COMPARE(messageOnTop(stack()), QStringLiteral("No Internet Connection"));
        QPointer<QPushButton> retry = shownButtonIn(stack()->top()->content(), QStringLiteral("Retry"));
        QVERIFY(retry);
        m_services->setProbeTargets({m_internet->target()});
        // As presses that reach the button before it has gone with its dialog would.
        for (int press = 0; press < 3 && retry; ++press)
            retry->click();
        QTRY_VERIFY(qobject_cast<merchantForm*>(stack()->topScreen()));
        QCOMPARE(stack()->routes().size(), 1);
        QCOMPARE(m_internet->accepted, 1);
    }
};

QTEST_MAIN(TestSubmission)
#include "tst_submission.moc"
