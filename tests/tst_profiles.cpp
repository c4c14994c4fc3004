/*
 * Drives the profiles screen through a real window, with loopback HTTP servers in place of the
 * service, and checks both what is shown and what was sent. A test builds a Fixture, fills its
 * Backend's list, opens the screen, then acts through clicks, keys or direct calls on the screen's
 * state object. The Backend answers from that list or from fixed bytes and its server records the
 * requests, so a test can count them by kind. Connectivity is a separate switch: the probe targets
 * decide whether the app believes it is online, while the backend stays reachable throughout.
 * Application settings, text controllers and the toast life time are shared by the whole process,
 * so the Fixture sets them up and puts them back.
 */
#include "ButtonFinder.h"
#include "FakeWebControl.h"
#include "FakeWindowsFacts.h"
#include "HttpTestServer.h"
#include "StackWindow.h"
#include "TestSupport.h"
#include "core/AppServices.h"
#include "core/Controllers/TextControllers.h"
#include "core/DataSave/SharePref.h"
#include "core/platform/DeviceIdentity.h"
#include "ui/Components/AddUserDialog.h"
#include "ui/Components/FailedCall.h"
#include "ui/Components/FormComponents.h"
#include "ui/Components/Loader.h"
#include "ui/Components/ProfileGrid.h"
#include "ui/Components/Toast.h"
#include "ui/Controllers/NavigationContol.h"
#include "ui/Controllers/PageStack.h"
#include "ui/Screens/HomePage.h"
#include "ui/Screens/UsersProfiles.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// Builds one entry of a list reply. The link code is a QJsonValue rather than a string so that a
// test can send a number, such as 4711, and see how each flow copes with it.
QJsonObject profile(const QString& name, const QJsonValue& linkCode,
                    const QString& windows = "Windows 11 Pro", const QString& datetime = "2024-05-01 09:30") {
    return {{"LoginName", name}, {"windows", windows}, {"datetime", datetime}, {"linkCode", linkCode}};
}

// Numbering starts at 1 while card rows start at 0, so row 0 shows "User 1" with link code
// "lc-User-1".
QJsonArray profilesNamed(int count, const QString& prefix = "User") {
    QJsonArray list;
    for (int i = 1; i <= count; ++i)
        list.append(profile(QStringLiteral("%1 %2").arg(prefix).arg(i),
                            QStringLiteral("lc-%1-%2").arg(prefix).arg(i)));
    return list;
}

QByteArray json(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The member names of a request body in the order they were sent.
QStringList memberOrder(const QByteArray& body) {
    QStringList names;
    // Matches a quoted name only when it directly follows a brace or comma and is directly
    // followed by a colon, so the body has to be compact JSON. For example {"a":1,"b":2} gives a,
    // b. Members of nested objects would be listed as well.
    static const QRegularExpression member(QStringLiteral("[{,]\"([^\"]+)\":"));
    for (const auto& match : member.globalMatch(QString::fromUtf8(body)))
        names << match.captured(1);
    return names;
}

// A backend for the profiles screen: it lists what list holds, removes from it on request
// and answers logins with loginReply. Either reply can be replaced by fixed bytes.
struct Backend {
    HttpTestServer server;
    QJsonArray list;
    // While empty, the reply is built from list; any other content is sent as it stands, whatever
    // list holds. removeReply works the same way.
    QByteArray listReply;
    QByteArray removeReply;
    QByteArray loginReply = json({{"code", "200"}, {"message", "User added"}, {"pageId", 1}, {"link", "x"}});

    Backend() {
        // The handler keeps a pointer to this object, so a Backend has to stay where it was
        // constructed and must not be copied or moved.
        server.setHandler([this](const RecordedRequest& request) { return answer(request); });
    }

    // Chooses the reply by target first and then by body. Every target other than the two tested
    // here is handled as the profiles endpoint, where the presence of a "remove" member separates
    // a removal from a list request. A body that is not a JSON object parses to an empty one and
    // so counts as a list request.
    QByteArray answer(const RecordedRequest& request) {
        if (request.target == "/ip")
            return HttpTestServer::response(200, "127.0.0.1", QByteArray("text/plain"));
        if (request.target == "/service/api/desktop")
            return HttpTestServer::response(200, loginReply);
        const auto body = QJsonDocument::fromJson(request.body).object();
        if (body.contains(u"remove")) {
            // A fixed reply returns before list is touched, so a later list request still reports
            // all the profiles. The refused and failed removal rows depend on this.
            if (!removeReply.isEmpty())
                return HttpTestServer::response(200, removeReply);
            for (qsizetype i = 0; i < list.size(); ++i) {
                // QJsonValue comparison includes the type: the number 4711 matches a stored 4711
                // but not the text "4711". Only the first match is removed, and the return right
                // after it means the shifted indexes are never used.
                if (list[i].toObject().value(u"linkCode") == body.value(u"remove")) {
                    list.removeAt(i);
                    return HttpTestServer::response(200,
                                                    json({{"code", "200"}, {"message", "Profile removed"}}));
                }
            }
            // An unknown link code is still HTTP status 200; the refusal is carried by the code
            // member of the body.
            return HttpTestServer::response(200, json({{"code", "404"}, {"message", "No such profile"}}));
        }
        if (!listReply.isEmpty())
            return HttpTestServer::response(200, listReply);
        return HttpTestServer::response(200, json({{"code", "200"}, {"message", list}}));
    }

    // Filters the recorded requests by "login", "remove" or "list", in the order the server stored
    // them. A list request is one to the profiles endpoint that is not a removal, so the last two
    // kinds never overlap. Another kind gives an empty result.
    QList<RecordedRequest> requestsOf(const char* kind) const {
        QList<RecordedRequest> found;
        for (const auto& request : server.requests) {
            const bool isLogin = request.target == "/service/api/desktop";
            const bool isProfiles = request.target == "/service/api/UserHome";
            // Looks at the raw text, so it relies on the name being followed by the colon without
            // a space.
            const bool isRemoval = isProfiles && request.body.contains("\"remove\":");
            if ((qstrcmp(kind, "login") == 0 && isLogin) || (qstrcmp(kind, "remove") == 0 && isRemoval) ||
                (qstrcmp(kind, "list") == 0 && isProfiles && !isRemoval))
                found.append(request);
        }
        return found;
    }
    qsizetype count(const char* kind) const { return requestsOf(kind).size(); }
};

// Everything the profiles screen needs, online or not, against its own loopback backend.
struct Fixture {
    // The dashboards that opening a profile makes get a browser that starts no engine.
    FakeWebControlFactory webControls;
    // Has to be declared before services: members are constructed in declaration order, and the
    // initialiser of services asks this one for its target.
    AcceptingTarget internet;
    TestServices services;
    FakeWindowsFacts facts;
    Backend backend;
    DiagnosticCapture diagnostics;
    StackWindow window;
    QPointer<UserProfiles> screen;

    // With online false the probe target refuses connections, so the app starts out believing it
    // is offline. Tests change this later through setProbeTargets.
    explicit Fixture(bool online = true)
        : services({online ? internet.target() : refusingTarget()}) {
        // The settings are process-wide and deviceFacts is a plain pointer to a member here, so
        // only one Fixture should exist at a time and it has to outlive the screen it opens.
        auto& app = AppServices::instance();
        app.deviceFacts = &facts;
        app.settings.apiBaseUrl = backend.server.baseUrl();
        app.settings.dashboardBaseUrl = backend.server.url("/dashboard");
        app.settings.publicIpServiceUrl = backend.server.url("/ip");
        app.requestTimeout = 3s;
        resetDeviceIdentity();
        // Longer than the five seconds the QTRY macros wait by default, so a toast does not vanish
        // while a check is still polling for it. The destructor sets the life time to three
        // seconds.
        Toast::setLifeTime(10s);
    }
    // Runs also when a check fails, because the check macros return from the test function, so the
    // next test starts without this one's overlay, window or typed text. The window is destroyed
    // here, while the backend and the services are still alive, instead of waiting for the members
    // to go.
    ~Fixture() {
        if (QTest::currentTestFailed())
            qWarning().noquote() << "diagnostics:" << diagnostics.lines().join(u'\n');
        Load::unload();
        window.destroy();
        resetDeviceIdentity();
        TextControllers::clearAll();
        Toast::setLifeTime(3000ms);
    }

    // Opens the screen on top of a screen that stands for the ones before it.
    bool open() {
        // With this blank screen below it, the open profiles screen makes two routes. Tests count
        // from there: three with one dialog, four with a message above the add-user dialog.
        window.stack()->push(new QWidget);
        screen = new UserProfiles;
        // Connected before the push so that no list taken in from then on is missed. The lambda
        // uses this Fixture and stays connected until the state object is gone.
        QObject::connect(screen->state(), &UserProfilesState::profilesChanged, [this] { ++listsShown; });
        window.stack()->push(screen);
        return window.show();
    }
    // How many lists the screen has taken in so far.
    int listsShown = 0;
    // Loads the list once more and waits until it has been shown. A load started before, by
    // mistake, has reached the backend by then: answers the lists asked for before this one.
    qsizetype listsAskedBeforeAFreshOne() {
        // The fresh load is told apart by the counter rising above its value now. One is
        // subtracted from the total for the load made here: after a first load and one reload the
        // backend has seen three list requests and the result is 2. If no list arrives in time the
        // result is -1, which matches no expected count.
        const int shown = listsShown;
        state()->usersProfiles();
        if (!QTest::qWaitFor([&] { return listsShown > shown; }))
            return -1;
        return backend.count("list") - 1;
    }
    PageStack* stack() const { return window.stack(); }
    UserProfilesState* state() const { return screen->state(); }

    // Null once the screen has been deleted. cardCount then gives 0, so a count of 0 alone does
    // not tell an empty grid from a closed screen.
    ProfileGrid* grid() const { return screen ? screen->grid() : nullptr; }
    int cardCount() const { return grid() ? grid()->count() : 0; }
    // The names of the cards as a screen reader reads them.
    QStringList cardNames() const {
        // Reads the accessibility tree rather than the grid's own data. A card is named "Open User
        // 1"; the leading "Open " is stripped to leave "User 1". Without a grid the result is
        // empty.
        QStringList names;
        auto* list = grid() ? QAccessible::queryAccessibleInterface(grid()) : nullptr;
        for (int row = 0; list && row < list->childCount(); ++row)
            names << list->child(row)->text(QAccessible::Name).remove(QRegularExpression("^Open "));
        return names;
    }
    // Real clicks through the window: on a card at a point of its own, or on its remove button.
    void clickCard(int row, QPoint at) const {
        // cardRect is in viewport coordinates, so the point, given relative to the card's top left
        // corner, is mapped to the stack before the click.
        window.clickAt(grid()->viewport()->mapTo(stack(), grid()->cardRect(row).topLeft() + at));
    }
    void clickRemove(int row) const {
        window.clickAt(grid()->viewport()->mapTo(stack(), grid()->removeButtonRect(row).center()));
    }
    // Looks only at the topmost route: a dialog covered by another one is not returned, and null
    // means that a screen is on top or that the stack is empty.
    Route* dialog() const {
        auto* top = stack()->top();
        return top && top->kind() == Route::Kind::Dialog ? top : nullptr;
    }
    // The title and text of the message dialog on top, or nothing.
    QStringList message() const {
        // The title comes from the accessible name of the dialog's content. A dialog without a
        // label named alertContent gives an empty list, so a polling comparison simply goes on
        // waiting until a message appears.
        auto* route = dialog();
        auto* text = route ? route->content()->findChild<QLabel*>("alertContent") : nullptr;
        if (!text)
            return {};
        return {route->content()->accessibleName(), text->text()};
    }
    QStringList toasts() const {
        QStringList texts;
        // Toasts are direct children of the stack. Each one is listed, so comparing with a
        // one-entry list also shows that the toast was not raised twice.
        for (auto* toast : stack()->findChildren<ErrorToast*>(Qt::FindDirectChildrenOnly))
            texts << toast->text();
        return texts;
    }
    void dismiss() const {
        // Needs a dialog on top, since the route is used without a check. Callers first wait for
        // the message or for the dialog.
        auto* route = dialog();
        window.clickOn(buttonIn(route->content(), "Dismiss"));
    }
};

// Texts go to the entries in findChildren order, which the tests take as merchant ID, merchant
// key, content key and mobile. Entries beyond the given texts receive nothing, and entries are not
// cleared before typing.
void fillForm(QWidget* dialog, const QStringList& texts) {
    const auto entries = dialog->findChildren<CredentialLineEdit*>();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        entries[i]->setFocus();
        QTest::keyClicks(entries[i], texts.value(i));
    }
}

void saveShot(QWidget* window, const QString& name) {
    // Pictures go to the folder named by MD_TEST_TMP, or to the system's temporary folder. The
    // result of saving is not checked, so a picture that cannot be written does not fail a test.
    const auto folder = qEnvironmentVariable("MD_TEST_TMP", QDir::tempPath());
    QDir().mkpath(folder);
    window->grab().save(QDir(folder).filePath(name));
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name. Each row runs the test function afresh with a Fixture of its own, so rows
// do not depend on one another.
class TestProfiles : public QObject {
    Q_OBJECT
private slots:
    void startWithoutInternetShowsTheDialogThenTheLogoTriesAgain() {
        Fixture f(false);
        f.backend.list = profilesNamed(2);
        QVERIFY(f.open());
        QTRY_COMPARE(f.message(), (QStringList{"Message", "No Internet Connection"}));
        // A tap outside does not close it.
        f.window.clickAt(QPoint(5, 5));
        QVERIFY(f.dialog());
        f.dismiss();
        QTRY_VERIFY(!f.dialog());
        QCOMPARE(f.cardCount(), 0);
        // The connectivity check comes before the request: although the backend could have
        // answered, it was never asked.
        QCOMPARE(f.backend.count("list"), 0);

        f.services.setProbeTargets({f.internet.target()});
        auto* logo = f.screen->sidePanel()->findChild<QPushButton*>("logo");
        QCOMPARE(logo->accessibleName(), QStringLiteral("Reload profiles"));
        f.window.clickOn(logo);
        QTRY_COMPARE(f.cardNames(), (QStringList{"User 1", "User 2"}));
        QVERIFY(!f.dialog());
    }

    // Separates three outcomes: a good reply replaces the cards, a refusal leaves them without any
    // notice, and a reply of the wrong shape leaves them but raises the failed-call toast and a
    // diagnostic.
    void aListReplyReplacesTheListOnlyWhenItSucceeds_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<bool>("failedCall");
        const auto one = QJsonArray{profile("Solo", "lc-solo")};
        const QStringList before{"User 1", "User 2"};
        QTest::newRow("empty list") << json({{"code", "200"}, {"message", QJsonArray()}}) << QStringList()
                                    << false;
        // Loading a list accepts 200 as a number and also "200 OK". Removing a profile and adding
        // a user are stricter: there a numeric code is a failed call.
        QTest::newRow("numeric code 200")
            << json({{"code", 200}, {"message", one}}) << QStringList{"Solo"} << false;
        QTest::newRow("code 200 OK") << json({{"code", "200 OK"}, {"message", one}}) << QStringList{"Solo"}
                                     << false;
        QTest::newRow("refused") << json({{"code", "500"}, {"message", "Server error"}}) << before << false;
        // The code decides before the message does: a valid list under a refusing code is not
        // shown.
        QTest::newRow("refused, message a list")
            << json({{"code", "401"}, {"message", one}}) << before << false;
        QTest::newRow("message not a list") << json({{"code", "200"}, {"message", "none"}}) << before << true;
        // One malformed entry rejects the whole reply. The valid profile "A" before it must not
        // appear either.
        QTest::newRow("entry with a numeric name")
            << json({{"code", "200"},
                     {"message", QJsonArray{profile("A", "lc-a"), QJsonObject{{"LoginName", 7},
                                                                              {"windows", "w"},
                                                                              {"datetime", "d"},
                                                                              {"linkCode", "l"}}}}})
            << before << true;
        QTest::newRow("not JSON") << QByteArray("<html>busy</html>") << before << true;
    }
    void aListReplyReplacesTheListOnlyWhenItSucceeds() {
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, shown);
        QFETCH(bool, failedCall);
        Fixture f;
        f.backend.list = profilesNamed(2);
        QVERIFY(f.open());
        QTRY_COMPARE(f.cardNames(), (QStringList{"User 1", "User 2"}));

        // Set only after the first list is on screen; otherwise the opening load would receive
        // this reply and there would be no earlier cards to keep.
        f.backend.listReply = reply;
        // Runs the event loop until the load has finished, so the checks after it can compare at
        // once instead of polling.
        QCoro::waitFor(f.state()->usersProfiles());
        QCOMPARE(f.cardNames(), shown);
        // A card takes one of four columns, however few there are.
        QTest::qWait(20);
        for (int row = 0; row < f.cardCount(); ++row)
            QVERIFY(f.grid()->cardRect(row).width() <= f.grid()->width() / 4);
        QCOMPARE(f.toasts(), failedCall ? QStringList{failedCallText} : QStringList());
        QCOMPARE(f.diagnostics.contains("Loading the profiles failed"), failedCall);
        QVERIFY(!f.dialog());
        QVERIFY(!Load::overlay());
    }

    void nineProfilesLieFourFourAndOne() {
        Fixture f;
        f.backend.list = profilesNamed(9);
        // Only row 0 gets a long name, to make it wrap; the check on the number of name lines
        // further down depends on it.
        f.backend.list[0] = profile("A merchant with a rather long login name", "lc-long", "Windows 10 Home");
        QVERIFY(f.open());
        QTRY_COMPARE(f.cardCount(), 9);
        QTest::qWait(50);
        auto* grid = f.grid();
        // Each card is compared with the first card of its row, i / 4 * 4, and with the top card
        // of its column, i % 4. Card 6 must share its top with card 4 and its left edge with card
        // 2.
        for (int i = 0; i < 9; ++i) {
            const auto card = grid->cardRect(i);
            QCOMPARE(card.top(), grid->cardRect(i / 4 * 4).top());
            QCOMPARE(card.left(), grid->cardRect(i % 4).left());
            if (i % 4)
                QVERIFY(card.left() > grid->cardRect(i - 1).right());
            if (i >= 4)
                QVERIFY(card.top() > grid->cardRect(i - 4).bottom());
            // Allows one pixel of difference, since the grid's width need not divide evenly among
            // four columns.
            QVERIFY(qAbs(card.width() - grid->cardRect(0).width()) <= 1);
        }
        QVERIFY(grid->cardRect(8).top() > grid->cardRect(4).bottom());
        QCOMPARE(f.cardNames().at(8), QStringLiteral("User 9"));

        // The side panel takes a sixth of the width, the grid the rest.
        const auto width = f.screen->width();
        // Integer division: at a width of 1280 the panel would get 213 and the grid the remaining
        // 1067, so no pixel is lost between them.
        QCOMPARE(f.screen->sidePanel()->width(), width / 6);
        QCOMPARE(grid->geometry().left(), width / 6);
        QCOMPARE(grid->width(), width - width / 6);
        // Four columns fill the grid's width.
        QVERIFY(grid->viewport()->mapTo(f.screen, grid->cardRect(3).topRight()).x() > width - 60);

        // Cards are the accessible children of the grid in row order, and a card's first child is
        // its remove button.
        auto* card = QAccessible::queryAccessibleInterface(grid)->child(1);
        QCOMPARE(card->text(QAccessible::Name), QStringLiteral("Open User 2"));
        QCOMPARE(card->child(0)->text(QAccessible::Name), QStringLiteral("Remove User 2"));
        QCOMPARE(grid->cardText(1).windows, QStringList{"Windows 11 Pro"});
        QCOMPARE(grid->cardText(1).lastLogin, QStringLiteral("Last Login: 2024-05-01 09:30"));
        // The long name takes a second line rather than being cut short.
        QCOMPARE(grid->cardText(0).name.size(), 2);
        saveShot(f.window.window(), "profiles-nine.png");
        f.state()->alert();
        // Gives the dialog time to be drawn before the picture is taken.
        QTest::qWait(300);
        saveShot(f.window.window(), "profiles-add-user.png");
        // The dialog was opened for the picture only and is closed without submitting, so nothing
        // lies over the grid for the resize check.
        NavigationContol::pop(f.state()->addUserDialog()->content());

        // Too many rows for the window: the grid scrolls vertically.
        f.window.window()->resize(1280, 300);
        QTRY_VERIFY(grid->verticalScrollBar()->maximum() > 0);
        QCOMPARE(grid->horizontalScrollBar()->maximum(), 0);
    }

    void everyControlIsNamedForScreenReaders() {
        Fixture f;
        f.backend.list = {profile("Ann", "lc-ann")};
        QVERIFY(f.open());
        QTRY_COMPARE(f.cardCount(), 1);
        QStringList buttons;
        // A std::function, because the lambda has to call itself to go down the accessibility
        // tree. It collects every button name in the window; the check below asks that the
        // expected ones are among them and does not object to others.
        std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
            if (node->role() == QAccessible::Button)
                buttons << node->text(QAccessible::Name);
            for (int i = 0; i < node->childCount(); ++i)
                walk(node->child(i));
        };
        walk(QAccessible::queryAccessibleInterface(f.window.window()));
        for (const auto* name :
             {"Reload profiles", "Add User", "Contact", "Logout", "Open Ann", "Remove Ann"})
            QVERIFY2(buttons.contains(QString::fromUtf8(name)), name);

        // Pressing the card as a screen reader does opens the profile.
        auto* card = QAccessible::queryAccessibleInterface(f.grid())->child(0);
        card->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_VERIFY(qobject_cast<homePage*>(f.stack()->topScreen()));
    }

    // An empty removeReply lets the backend really remove the profile. Rows with failedCall set
    // carry no message, because that outcome is a toast and not a dialog.
    void removal_data() {
        QTest::addColumn<bool>("online");
        QTest::addColumn<QByteArray>("removeReply");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("reloads");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<bool>("failedCall");
        const QStringList all{"User 1", "Numbered", "User 3"};
        QTest::newRow("removed") << true << QByteArray() << "Profile removed" << true
                                 << QStringList{"User 1", "User 3"} << false;
        QTest::newRow("refused") << true << json({{"code", "403"}, {"message", "Not allowed here"}})
                                 << "Not allowed here" << false << all << false;
        QTest::newRow("offline") << false << QByteArray() << "No Internet Connection" << false << all
                                 << false;
        QTest::newRow("message missing")
            << true << json({{"code", "200"}}) << QString() << false << all << true;
        // The reply reads like a success, but a numeric code counts as a failed call here, so the
        // card stays and no reload follows.
        QTest::newRow("numeric code")
            << true << json({{"code", 200}, {"message", "ok"}}) << QString() << false << all << true;
    }
    void removal() {
        QFETCH(bool, online);
        QFETCH(QByteArray, removeReply);
        QFETCH(QString, message);
        QFETCH(bool, reloads);
        QFETCH(QStringList, after);
        QFETCH(bool, failedCall);
        Fixture f;
        f.backend.list = profilesNamed(3);
        // A numeric link code in the row that is removed, to check that it is sent back as a
        // number.
        f.backend.list[1] = profile("Numbered", 4711);
        f.backend.removeReply = removeReply;
        QVERIFY(f.open());
        QTRY_COMPARE(f.cardCount(), 3);
        QTRY_COMPARE(f.backend.count("list"), 1);
        // Goes offline only after the list has been shown, so that it is the removal and not the
        // first load that meets the missing connection.
        if (!online)
            f.services.setProbeTargets({refusingTarget()});
        // Slow enough for the overlay to be drawn while the removal is under way.
        f.backend.server.setTrickle(1ms);

        f.clickRemove(1);
        if (online) {
            QTRY_VERIFY(Load::isShown());
            // The overlay has been seen by now, so the rest of the exchange may run at full speed.
            f.backend.server.setTrickle(0ms);
            QTRY_COMPARE(f.backend.count("remove"), 1);
            const auto body = f.backend.requestsOf("remove").first().body;
            // The index is zero-based, so "remove" has to be the seventh member of the body.
            QCOMPARE(memberOrder(body).value(6), QStringLiteral("remove"));
            // The missing quotes show that the code kept its type, and the comma that the number
            // ends there: "4711" or 47110 would not match.
            QVERIFY2(body.contains("\"remove\":4711,"), body.constData());
        }
        if (!failedCall) {
            QTRY_COMPARE(f.message(), (QStringList{"Message", message}));
        } else {
            QTRY_COMPARE(f.toasts(), QStringList{failedCallText});
            QVERIFY(f.diagnostics.contains("Removing a profile failed"));
            QVERIFY(!f.dialog());
        }
        QVERIFY(!Load::overlay());
        // Polled, because the reload may finish after the message has appeared.
        QTRY_COMPARE(f.cardNames(), after);
        QTRY_COMPARE(f.backend.count("list"), reloads ? 2 : 1);
        // The extra load below needs a connection, so the offline row is brought back online
        // first.
        if (!online)
            f.services.setProbeTargets({f.internet.target()});
        f.backend.server.setTrickle(0ms);
        // Repeats the count after a further load, which would expose an unwanted reload that had
        // not yet reached the backend at the check above.
        QCOMPARE(f.listsAskedBeforeAFreshOne(), reloads ? 2 : 1);
        QCOMPARE(f.cardNames(), after);
        QCOMPARE(f.backend.count("remove"), online ? 1 : 0);
        // The remove button never opens the profile.
        QCOMPARE(f.stack()->topScreen(), f.screen.data());
    }

    void theKeyboardRemovesAndOpensThroughTheSameFlows() {
        Fixture f;
        f.backend.list = profilesNamed(3);
        QVERIFY(f.open());
        QTRY_COMPARE(f.cardCount(), 3);
        f.grid()->setFocus(Qt::TabFocusReason);
        // Moves from the first card to the second, so Delete acts on User 2.
        QTest::keyClick(f.grid(), Qt::Key_Right);
        QTest::keyClick(f.grid(), Qt::Key_Delete);
        QTRY_COMPARE(f.message(), (QStringList{"Message", "Profile removed"}));
        QCOMPARE(f.backend.count("remove"), 1);
        QTRY_COMPARE(f.cardNames(), (QStringList{"User 1", "User 3"}));
        f.dismiss();
        QTRY_VERIFY(!f.dialog());

        // The keyboard's place stays where the removed card was: now on User 3.
        f.grid()->setFocus(Qt::TabFocusReason);
        // Row 1 was User 2 and holds User 3 after the reload, which is why the link checked below
        // ends in lc-User-3.
        QTest::keyClick(f.grid(), Qt::Key_Return);
        QTRY_VERIFY(qobject_cast<homePage*>(f.stack()->topScreen()));
        QCOMPARE(qobject_cast<homePage*>(f.stack()->topScreen())->link(),
                 f.backend.server.url("/dashboard") + "/desktoplogin?lc-User-3");
    }

    void pressingACardOpensTheProfile_data() {
        QTest::addColumn<QJsonValue>("linkCode");
        QTest::addColumn<bool>("online");
        // The space in the code is there to check the encoding: the link has to end in lc-7%20x.
        QTest::newRow("text link code") << QJsonValue("lc-7 x") << true;
        // A removal can send a numeric link code, but opening a profile with one is a failed call.
        QTest::newRow("numeric link code") << QJsonValue(7) << true;
        QTest::newRow("offline") << QJsonValue("lc-7") << false;
    }
    void pressingACardOpensTheProfile() {
        QFETCH(QJsonValue, linkCode);
        QFETCH(bool, online);
        Fixture f;
        f.backend.list = {profile("Seven", linkCode)};
        QVERIFY(f.open());
        QTRY_COMPARE(f.cardCount(), 1);
        if (!online)
            f.services.setProbeTargets({refusingTarget()});

        // Anywhere on the card but its remove button: here on the last-login line.
        const auto card = f.grid()->cardRect(0);
        // Thirty pixels in from the left and 22 up from the bottom edge, well away from the card's
        // name.
        f.clickCard(0, {30, card.height() - 22});
        if (!online) {
            QTRY_COMPARE(f.message(), (QStringList{"Message", "No Internet Connection"}));
            QCOMPARE(f.stack()->topScreen(), f.screen.data());
        } else if (linkCode.isString()) {
            QTRY_VERIFY(qobject_cast<homePage*>(f.stack()->topScreen()));
            auto* dashboard = qobject_cast<homePage*>(f.stack()->topScreen());
            QCOMPARE(dashboard->link(), f.backend.server.url("/dashboard") + "/desktoplogin?lc-7%20x");
            // Opening a profile replaces the whole stack: the blank screen and the profiles screen
            // both go and only the dashboard is left.
            QCOMPARE(f.stack()->routes().size(), 1);
            // The screen pointer turns null when the screen is deleted, which may happen a little
            // after the dashboard appears.
            QTRY_VERIFY(!f.screen);
        } else {
            QTRY_COMPARE(f.toasts(), QStringList{failedCallText});
            QVERIFY(f.diagnostics.contains("Opening a profile failed"));
            QCOMPARE(f.stack()->topScreen(), f.screen.data());
        }
        QCOMPARE(f.backend.count("remove"), 0);
    }

    void logoutOnlySaysSo() {
        Fixture f;
        f.backend.list = profilesNamed(1);
        // Stores a login and leaves typed text in a controller, so that the checks at the end can
        // show that Logout touches neither.
        QVERIFY(QCoro::waitFor(SharePrefence().Save("M-1", "key", "content", "555")).ok());
        TextControllers::merchantID().setText("typed");
        QVERIFY(f.open());
        QTRY_COMPARE(f.cardCount(), 1);
        const auto routes = f.stack()->routes().size();

        f.window.clickOn(buttonIn(f.screen->sidePanel(), "Logout"));
        QTRY_COMPARE(f.message(), (QStringList{"Logout", "You are Already Logout"}));
        f.window.clickAt(QPoint(5, 5));
        QVERIFY(f.dialog());
        f.dismiss();
        QTRY_VERIFY(!f.dialog());
        QCOMPARE(f.stack()->routes().size(), routes);
        QCOMPARE(f.stack()->topScreen(), f.screen.data());
        QCOMPARE(f.cardCount(), 1);
        QCOMPARE(TextControllers::merchantID().text(), QStringLiteral("typed"));
        QCOMPARE(QCoro::waitFor(SharePrefence().readMerchantID())->value_or(""), QStringLiteral("M-1"));
        QCOMPARE(f.services.credentials()->entries.size(), 2);
    }

    void contactClosesOnlyThroughDismiss() {
        Fixture f;
        QVERIFY(f.open());
        f.window.clickOn(buttonIn(f.screen->sidePanel(), "Contact"));
        QTRY_VERIFY(f.dialog());
        QCOMPARE(f.dialog()->content()->accessibleName(), QStringLiteral("Contact"));
        f.window.clickAt(QPoint(5, 5));
        QVERIFY(f.dialog());
        f.dismiss();
        QTRY_VERIFY(!f.dialog());
    }

    void theLastReplyToArriveWins() {
        Fixture f;
        QVERIFY(f.open());
        // Waits until the opening load has reached the backend, so that it is not sent to the slow
        // one when the address changes below.
        QTRY_COMPARE(f.backend.count("list"), 1);
        Backend slow;
        slow.list = {profile("Slow", "lc-slow")};
        // The held server records the request but keeps back its reply until release, which lets
        // the test fix the order in which the replies arrive.
        slow.server.hold();
        f.backend.list = profilesNamed(2, "Fast");

        auto& settings = AppServices::instance().settings;
        settings.apiBaseUrl = slow.server.baseUrl();
        f.state()->usersProfiles();
        // The address may be switched back only once the slow backend has the request; otherwise
        // the first load might go to the fast one.
        QTRY_COMPARE(slow.count("list"), 1);
        settings.apiBaseUrl = f.backend.server.baseUrl();
        f.state()->usersProfiles();

        // The later load is answered first; the earlier one's reply, coming after it, wins.
        QTRY_COMPARE(f.cardNames(), (QStringList{"Fast 1", "Fast 2"}));
        slow.server.release();
        QTRY_COMPARE(f.cardNames(), QStringList{"Slow"});
    }

    // The add-user dialog as the profiles screen opens it.

    void addUser_data() {
        // An empty loginReply keeps the backend's default, which is a success. A refusal needs
        // both code and message as text; with either of them numeric, or a success without a
        // message, the call counts as failed.
        QTest::addColumn<bool>("online");
        QTest::addColumn<QByteArray>("loginReply");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("added") << true << QByteArray() << "added";
        QTest::newRow("refused") << true << json({{"code", "401"}, {"message", "Invalid credentials"}})
                                 << "refused";
        QTest::newRow("code 200, no message") << true << json({{"code", "200"}, {"pageId", 1}}) << "failed";
        QTest::newRow("numeric code") << true << json({{"code", 200}, {"message", "Signed in"}}) << "failed";
        QTest::newRow("refused, message a number")
            << true << json({{"code", "401"}, {"message", 3}}) << "failed";
        QTest::newRow("offline") << false << QByteArray() << "offline";
    }
    void addUser() {
        QFETCH(bool, online);
        QFETCH(QByteArray, loginReply);
        QFETCH(QString, outcome);
        Fixture f;
        f.backend.list = profilesNamed(1);
        if (!loginReply.isEmpty())
            f.backend.loginReply = loginReply;
        QVERIFY(QCoro::waitFor(SharePrefence().Save("M-earlier", "key", "content", "555")).ok());
        QVERIFY(f.open());
        QTRY_COMPARE(f.cardCount(), 1);
        QTRY_COMPARE(f.backend.count("list"), 1);
        if (!online)
            f.services.setProbeTargets({refusingTarget()});

        f.window.clickOn(buttonIn(f.screen->sidePanel(), "Add User"));
        // A QPointer, so the test can tell whether the dialog was deleted or is merely covered by
        // a message. It is read straight after the click, so the dialog has to open within that
        // click.
        QPointer<Route> addUser = f.state()->addUserDialog();
        QVERIFY(addUser);
        QCOMPARE(f.dialog(), addUser.data());
        const QStringList typed{"M-2", "key 2", "content 2", "0987"};
        fillForm(addUser->content(), typed);
        // The backend does not add a profile on login by itself, so the test puts it in the list
        // before submitting. It shows up on screen only if the app loads the list again.
        f.backend.list.append(profile("M-2", "lc-m2"));
        f.window.clickOn(buttonIn(addUser->content(), "Submit"));

        if (outcome == "added") {
            QTRY_COMPARE(f.message(), (QStringList{"Message", "User added"}));
            QTRY_VERIFY(!addUser);
            // The blank screen, the profiles screen and the message: the add-user dialog has been
            // removed from beneath.
            QCOMPARE(f.stack()->routes().size(), 3);
            // Success empties the fields, whereas a refused or failed login leaves the typed text
            // so it can be corrected.
            QVERIFY(TextControllers::merchantID().text().isEmpty());
            QVERIFY(TextControllers::mobile().text().isEmpty());
            QTRY_COMPARE(f.backend.count("list"), 2);
            QTRY_COMPARE(f.cardNames(), (QStringList{"User 1", "M-2"}));
            const auto login = QJsonDocument::fromJson(f.backend.requestsOf("login").first().body).object();
            QCOMPARE(login.value(u"MerchantID").toString(), QStringLiteral("M-2"));
            // Compared as text, which keeps the leading zero.
            QCOMPARE(login.value(u"Mobile").toString(), QStringLiteral("0987"));
        } else if (outcome == "offline") {
            QTRY_COMPARE(f.message(), (QStringList{"Message", "No Internet Connection"}));
            // Above the add-user dialog, which stays beneath it.
            QCOMPARE(f.stack()->routes().size(), 4);
            QVERIFY(addUser);
            QCOMPARE(f.backend.count("login"), 0);
        } else {
            QTRY_COMPARE(f.backend.count("login"), 1);
            if (outcome == "failed") {
                QTRY_COMPARE(f.toasts(), QStringList{failedCallText});
                QVERIFY(f.diagnostics.contains("Adding a user failed"));
            } else {
                // Said above the add-user dialog, which stays open beneath.
                QTRY_COMPARE(f.message(), (QStringList{"Message", "Invalid credentials"}));
                QCOMPARE(f.stack()->routes().size(), 4);
                QVERIFY(f.toasts().isEmpty());
                f.dismiss();
            }
            QTRY_COMPARE(f.dialog(), addUser.data());
            QCOMPARE(TextControllers::merchantID().text(), QStringLiteral("M-2"));
            QCOMPARE(TextControllers::contentKey().text(), QStringLiteral("content 2"));
            // Only the opening load may have been made: neither a refusal nor a failure reloads
            // the list.
            QCOMPARE(f.listsAskedBeforeAFreshOne(), 1);
        }
        QVERIFY(!Load::overlay());
        // Nothing is saved: the store still holds the merchant of the last login.
        QCOMPARE(QCoro::waitFor(SharePrefence().readMerchantID())->value_or(""), QStringLiteral("M-earlier"));
        QCOMPARE(f.services.credentials()->entries.value(SharePrefence::merchantKeyKey),
                 QStringLiteral("key"));
    }

    // Fields are checked in form order and only the first empty one is named: with key and mobile
    // both empty, the toast asks for the merchant key. An empty toast column means that the form
    // passes and a login is sent, as it does for single blanks, which are not trimmed away.
    void addUserStopsAtTheFirstEmptyField_data() {
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QString>("toast");
        QTest::newRow("all empty") << QStringList{"", "", "", ""} << "Enter Merchant ID";
        QTest::newRow("key and mobile empty") << QStringList{"M", "", "c", ""} << "Enter Merchant Key";
        QTest::newRow("content key empty") << QStringList{"M", "k", "", "5"} << "Enter Content Key";
        QTest::newRow("mobile empty") << QStringList{"M", "k", "c", ""} << "Enter Mobile Number";
        QTest::newRow("blanks are not empty") << QStringList{" ", " ", " ", " "} << "";
    }
    void addUserStopsAtTheFirstEmptyField() {
        QFETCH(QStringList, typed);
        QFETCH(QString, toast);
        Fixture f;
        // The login is refused so that the dialog also stays open in the row that gets past the
        // field checks, and the last check can be the same for all rows.
        f.backend.loginReply = json({{"code", "401"}, {"message", "Invalid"}});
        QVERIFY(f.open());
        f.state()->alert();
        auto* addUser = f.state()->addUserDialog();
        fillForm(addUser->content(), typed);
        // Submits by a direct call and waits for the end of it, so request counts and toasts are
        // final when they are compared.
        QCoro::waitFor(f.state()->end());
        if (toast.isEmpty()) {
            QCOMPARE(f.backend.count("login"), 1);
            QVERIFY(f.toasts().isEmpty());
            // Refused: said above the add-user dialog, which stays.
            QCOMPARE(f.message(), (QStringList{"Message", "Invalid"}));
            f.dismiss();
            QTRY_COMPARE(f.dialog(), addUser);
        } else {
            QCOMPARE(f.toasts(), QStringList{toast});
            QCOMPARE(f.backend.count("login"), 0);
            // The overlay was dropped in the turn it was asked for.
            QVERIFY(!Load::overlay());
            // Lets queued work, such as a deferred deletion, finish first; then not even a hidden
            // overlay may remain as a child of the stack.
            QVERIFY(queuedEventsHandled());
            QVERIFY(f.stack()->findChildren<BusyOverlay*>().isEmpty());
        }
        QCOMPARE(f.dialog(), addUser);
    }

    void theDemoBackendListsWhatTheAppAddsAndRemoves() {
        QProcess demo;
        // MD_DEMO_BACKEND is a string macro supplied by the build. Port 0 makes the system pick a
        // free port, so the address has to be read from the program's output.
        demo.setProgram(QStringLiteral(MD_DEMO_BACKEND));
        demo.setArguments({QStringLiteral("--port"), QStringLiteral("0")});
        demo.start();
        QVERIFY(demo.waitForStarted());
        QTRY_VERIFY(demo.canReadLine());
        const auto base = QString::fromUtf8(demo.readLine()).trimmed().section(u' ', -1);
        QVERIFY2(base.startsWith(QStringLiteral("http://127.0.0.1:")), qPrintable(base));

        Fixture f;
        f.facts.computer = {0, u"PROFILES-DEMO"};
        auto& settings = AppServices::instance().settings;
        // Has to come after the Fixture, whose constructor sets these addresses to its own
        // backend, and before open, which starts the first load.
        settings.apiBaseUrl = base;
        settings.dashboardBaseUrl = base;
        settings.publicIpServiceUrl = base + QStringLiteral("/ip");
        // The backend's list starts empty: the grid shows it once the first reply is in.
        QVERIFY(f.open());
        // Waits for the first list rather than for zero cards, since the grid has none before the
        // reply either.
        QTRY_COMPARE(f.listsShown, 1);
        QCOMPARE(f.cardCount(), 0);

        f.window.clickOn(buttonIn(f.screen->sidePanel(), "Add User"));
        auto* addUser = f.state()->addUserDialog();
        fillForm(addUser->content(), {"demo-profiles", "demo-key", "demo-content", "0123456789"});
        f.window.clickOn(buttonIn(addUser->content(), "Submit"));
        QTRY_COMPARE(f.message(), (QStringList{"Message", "Signed in"}));
        QTRY_COMPARE(f.cardNames(), QStringList{"demo-profiles"});
        // The message has to be gone before the card beneath it can be clicked.
        f.dismiss();
        QTRY_VERIFY(!f.dialog());

        f.clickRemove(0);
        QTRY_COMPARE(f.message(), (QStringList{"Message", "Profile removed"}));
        QTRY_COMPARE(f.cardCount(), 0);

        // Reached only when all checks passed. After a failed one the QProcess destructor ends the
        // program instead.
        demo.terminate();
        QVERIFY(demo.waitForFinished());
    }
};

// Supplies main with a QApplication. The moc include after it is needed because the Q_OBJECT class
// is defined in a source file and not in a header.
QTEST_MAIN(TestProfiles)
#include "tst_profiles.moc"
