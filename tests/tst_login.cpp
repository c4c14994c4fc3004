/*
 * Runs the sign-in from the merchant's form against an HTTP server in the same process and checks
 * what is shown, sent, logged and saved. init points AppServices at the local server and fakes,
 * fills the fields and shows the form. A test then sets m_loginReply, submits, and reads the page
 * stack, the toasts, the store file and the credentials. The reply has to be set before
 * submitting, because the server's handler picks it up when the request arrives. AppServices,
 * TextControllers and Load are shared by the whole program, so each test needs init and cleanup
 * around it.
 */
#include "ButtonFinder.h"
#include "FakeWebControl.h"
#include "FakeWindowsFacts.h"
#include "HttpTestServer.h"
#include "OverlayWatch.h"
#include "StackWindow.h"
#include "TestSupport.h"
#include "core/AppServices.h"
#include "core/Controllers/TextControllers.h"
#include "core/DataSave/KeyValueStore.h"
#include "core/platform/DeviceIdentity.h"
#include "ui/Components/FailedCall.h"
#include "ui/Components/FormComponents.h"
#include "ui/Components/Loader.h"
#include "ui/Components/Toast.h"
#include "ui/Controllers/PageStack.h"
#include "ui/Screens/Form.h"
#include "ui/Screens/HomePage.h"
#include "ui/Screens/UsersProfiles.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

struct Credentials {
    QString merchantId;
    QString merchantKey;
    QString contentKey;
    QString mobile;
};

} // namespace
// Lets the struct be a column in the test data. The macro has to stand at global scope, which is
// why the unnamed namespace is closed before it and opened again after it.
Q_DECLARE_METATYPE(Credentials)
namespace {

// Distinctive enough that a diagnostic line carrying one of them cannot be a coincidence.
const Credentials typed{QStringLiteral("M-4417-id"), QStringLiteral("mk-secret-93"),
                        QStringLiteral("ck-secret-58"), QStringLiteral("0555-731-209")};

// Writes to the shared holders instead of typing; the form's fields show what the holders contain.
void fill(const Credentials& credentials) {
    TextControllers::merchantID().setText(credentials.merchantId);
    TextControllers::merchantKey().setText(credentials.merchantKey);
    TextControllers::contentKey().setText(credentials.contentKey);
    TextControllers::mobile().setText(credentials.mobile);
}

// Reads the holders back, to show whether a sign-in has left the merchant's input alone.
Credentials held() {
    return {TextControllers::merchantID().text(), TextControllers::merchantKey().text(),
            TextControllers::contentKey().text(), TextControllers::mobile().text()};
}

// Wraps the members in braces and sends them with status 200, so "code":"401" becomes the body
// {"code":"401"}. A row that needs another HTTP status builds its response itself.
QByteArray loginReply(const QByteArray& members) {
    return HttpTestServer::response(200, "{" + members + "}");
}

// Accepts each connection, waits for the request and hangs up without a word.
class HangingUpServer : public QTcpServer {
public:
    HangingUpServer() {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so they are taken until none
            // is left.
            while (auto* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    socket->readAll();
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // Without a port the system picks a free one, so baseUrl() is right only after this call.
        listen(QHostAddress::LocalHost);
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }
};

} // namespace

class TestLogin : public QObject {
    Q_OBJECT
    // The dashboards a login opens get a stand-in browser: this test is about the login.
    FakeWebControlFactory m_webControls;
    // AppServices gets a plain pointer to this object, so it has to outlive everything in a test
    // that may ask for device facts.
    std::unique_ptr<FakeWindowsFacts> m_facts;
    std::unique_ptr<AcceptingTarget> m_internet;
    std::unique_ptr<TestServices> m_services;
    std::unique_ptr<HttpTestServer> m_backend;
    std::unique_ptr<StackWindow> m_window;
    // Becomes null by itself when the form is destroyed, which is how the closing test sees that
    // the screen has gone.
    QPointer<merchantForm> m_form;
    // The complete HTTP response for the next sign-in, status line included. While it is empty the
    // request stays open until the client's deadline.
    QByteArray m_loginReply;

    PageStack* stack() const { return m_window->stack(); }

    // The same server also answers the public address lookup and other calls. Only the sign-in
    // target is kept, so a count of one really means one sign-in.
    QList<RecordedRequest> loginRequests() const {
        QList<RecordedRequest> logins;
        for (const auto& request : m_backend->requests) {
            if (request.target == "/service/api/desktop")
                logins.append(request);
        }
        return logins;
    }

    // Looks at visible toasts placed directly on the stack, so one that has been hidden but not
    // yet deleted does not count.
    QStringList toastTexts() const {
        QStringList texts;
        for (auto* toast : stack()->findChildren<ErrorToast*>(Qt::FindDirectChildrenOnly)) {
            if (toast->isVisible())
                texts.append(toast->text());
        }
        return texts;
    }

    // Null both when the stack is empty and when a screen, not a dialog, is on top.
    Route* openDialog() const {
        auto* top = stack()->top();
        return top && top->kind() == Route::Kind::Dialog ? top : nullptr;
    }

    // Goes through the real button and returns before the sign-in has ended, so callers poll for
    // the outcome. A failed check leaves only this helper, not the test that called it.
    void pressSubmit() {
        auto* submit = shownButtonIn(m_form, QStringLiteral("Submit"));
        QVERIFY(submit);
        m_window->clickOn(submit);
    }

    // Runs one submission to its end, for outcomes that leave nothing to wait for.
    void submitAndFinish() { QCoro::waitFor(m_form->state()->end()); }

    // An earlier merchant signed in on this computer, plus an entry of ours that only a
    // clear removes.
    void saveEarlierMerchant() {
        QFile file(m_services->storePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"MerchantID\": \"old-merchant\", \"Mobile\": \"old-mobile\", \"Remembered\": \"x\"}");
        file.close();
        // The file was written past the store, so the store is started anew to take up the earlier
        // merchant.
        m_services->restartStore();
        m_services->credentials()->entries = {{QStringLiteral("MerchantKey"), QStringLiteral("old-key")},
                                              {QStringLiteral("ContentKey"), QStringLiteral("old-content")}};
    }

    // Reads the disk, not the store's memory. A missing file or one that is not a JSON object
    // gives an empty map, which matches none of the values expected here.
    QVariantMap storeFile() const {
        QFile file(m_services->storePath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object().toVariantMap();
    }

    // Looks in three places: the store's memory, its file and the credentials. The store is loaded
    // first, because a test that failed early may not have read it yet.
    void verifyEarlierMerchantKept() {
        QVERIFY(QCoro::waitFor(m_services->store()->ensureLoaded()).ok());
        QCOMPARE(m_services->store()->value(QStringLiteral("MerchantID")), QStringLiteral("old-merchant"));
        QCOMPARE(storeFile().value(QStringLiteral("MerchantID")).toString(), QStringLiteral("old-merchant"));
        QCOMPARE(storeFile().value(QStringLiteral("Remembered")).toString(), QStringLiteral("x"));
        QCOMPARE(m_services->credentials()->entries.value(QStringLiteral("MerchantKey")),
                 QStringLiteral("old-key"));
        QCOMPARE(m_services->credentials()->entries.value(QStringLiteral("ContentKey")),
                 QStringLiteral("old-content"));
    }

    // One route means that neither a dialog nor a next screen is left over. The fields are
    // compared with the values init filled in, so this suits only tests that keep them.
    void verifyLoginScreenUnchanged() {
        QCOMPARE(stack()->routes().size(), 1);
        QCOMPARE(stack()->topScreen(), m_form.data());
        QVERIFY(!Load::overlay());
        QCOMPARE(held().merchantId, typed.merchantId);
        QCOMPARE(held().mobile, typed.mobile);
    }

private slots:
    // A toast lasts 1.5 seconds, so a test has to look for it within that time.
    void initTestCase() { Toast::setLifeTime(1500ms); }

    void init() {
        resetDeviceIdentity();
        m_facts = std::make_unique<FakeWindowsFacts>();
        m_internet = std::make_unique<AcceptingTarget>();
        // The internet check is aimed at a local target that accepts connections, so it passes
        // without any network. The test for a missing connection swaps in one that refuses.
        m_services = std::make_unique<TestServices>(QList<ProbeTarget>{m_internet->target()});
        m_backend = std::make_unique<HttpTestServer>();
        // Unless a test changes it, the sign-in succeeds and opens the dashboard: pageId is 0 and
        // the link lies on the server's own origin.
        m_loginReply = loginReply("\"code\":\"200\",\"message\":\"Signed in\",\"pageId\":0,\"link\":\"" +
                                  m_backend->url(QStringLiteral("/dashboard")).toUtf8() + "\"");
        // The handler reads m_loginReply at each request, so a test can change it after init.
        // Calls other than the address lookup and the sign-in get a success with an empty list,
        // which keeps the next screen from waiting.
        m_backend->setHandler([this](const RecordedRequest& request) {
            if (request.target == "/ip")
                return HttpTestServer::response(200, "203.0.113.7", QByteArray("text/plain"));
            if (request.target == "/service/api/desktop")
                return m_loginReply;
            return loginReply("\"code\":\"200\",\"message\":[]");
        });

        auto& services = AppServices::instance();
        services.deviceFacts = m_facts.get();
        // Bounds the rows in which the server stays silent: the call gives up after 1.5 seconds.
        services.requestTimeout = 1500ms;
        services.settings.apiBaseUrl = m_backend->baseUrl();
        services.settings.dashboardBaseUrl = m_backend->baseUrl();
        services.settings.publicIpServiceUrl = m_backend->url(QStringLiteral("/ip"));

        // Filled before the form exists, so its fields start out with these texts.
        fill(typed);
        m_window = std::make_unique<StackWindow>();
        m_form = new merchantForm;
        stack()->push(m_form);
        QVERIFY(m_window->show());
    }

    // Taken down from the outside in: the busy overlay before the window it lies on, the window
    // before the services and the server its screens may still call, and the device facts after
    // all of these.
    void cleanup() {
        Load::unload();
        m_window.reset();
        m_services.reset();
        m_backend.reset();
        m_internet.reset();
        m_facts.reset();
        resetDeviceIdentity();
        TextControllers::clearAll();
    }

    void showsTheLogoBesideTheFormWithoutScrolling_data() {
        QTest::addColumn<QSize>("windowSize");
        QTest::addColumn<QSize>("logoSize");
        // The image is 240 pixels square. A window 180 high leaves less room than that, so it
        // shrinks to 180 by 180 and stays square.
        QTest::newRow("logo at its own size") << QSize(1280, 760) << QSize(240, 240);
        QTest::newRow("logo scaled down to fit") << QSize(1280, 180) << QSize(180, 180);
    }
    void showsTheLogoBesideTheFormWithoutScrolling() {
        QFETCH(QSize, windowSize);
        QFETCH(QSize, logoSize);
        m_window->window()->resize(windowSize);
        // The new size reaches the form through the event loop, so the geometry is read only once
        // form and stack agree.
        QTRY_COMPARE(m_form->size(), stack()->size());

        auto* logo = m_form->findChild<LogoPanel*>();
        auto* formArea = m_form->findChild<QWidget*>(QStringLiteral("formArea"));
        QVERIFY(logo && formArea);
        // The logo takes two fifths of the width and the form the rest: at 1280 that is 512 and
        // 768. Giving the form the remainder leaves no gap when the width does not divide evenly.
        QCOMPARE(logo->geometry(), QRect(0, 0, m_form->width() * 2 / 5, m_form->height()));
        QCOMPARE(formArea->geometry(),
                 QRect(logo->width(), 0, m_form->width() - logo->width(), m_form->height()));
        QCOMPARE(logo->palette().color(QPalette::Window), QColor(Qt::white));

        const auto image = logo->imageRect();
        QCOMPARE(image.size(), logoSize);
        QVERIFY(qAbs(image.center().x() - logo->rect().center().x()) <= 1);
        QVERIFY(qAbs(image.center().y() - logo->rect().center().y()) <= 1);

        auto* block = formArea->findChild<QWidget*>(QStringLiteral("credentialBlock"));
        QVERIFY(block);
        QCOMPARE(block->findChild<QLabel*>(QStringLiteral("credentialTitle"))->font().pixelSize(), 35);
        QVERIFY(m_form->findChildren<QScrollArea*>().isEmpty());
        // Only the window 760 high passes this limit. At 180 the block has too little height for
        // its button to be looked for.
        if (windowSize.height() >= 600) {
            const auto submit = shownButtonIn(block, QStringLiteral("Submit"));
            const auto centre = submit->mapTo(formArea, submit->rect().center());
            QVERIFY(qAbs(centre.x() - formArea->width() / 2) <= 2);
        }
    }

    void withoutInternetOnlyTheDialogShows() {
        m_services->setProbeTargets({refusingTarget()});
        // With all fields empty a toast would be due as well. That none appears shows that the
        // connection is checked before the fields.
        TextControllers::clearAll();
        OverlayWatch overlays(stack());

        pressSubmit();
        QTRY_VERIFY(openDialog());
        auto* dialog = openDialog();
        QCOMPARE(dialog->content()->accessibleName(), QStringLiteral("Message"));
        QCOMPARE(dialog->content()->findChild<QLabel*>(QStringLiteral("alertContent"))->text(),
                 QStringLiteral("No Internet Connection"));
        QVERIFY(toastTexts().isEmpty());
        QCOMPARE(overlays.inserted, 0);
        // Nothing at all was sent, not even the lookup of the public address.
        QVERIFY(m_backend->requests.isEmpty());

        // Only Dismiss closes it.
        m_window->clickAt(QPoint(5, 5));
        QCOMPARE(openDialog(), dialog);
        m_window->clickOn(shownButtonIn(dialog->content(), QStringLiteral("Dismiss")));
        QTRY_VERIFY(!openDialog());
        QCOMPARE(stack()->topScreen(), m_form.data());
        QVERIFY(toastTexts().isEmpty());
    }

    void theFirstEmptyFieldIsTheOnlyToast_data() {
        QTest::addColumn<Credentials>("fields");
        QTest::addColumn<QString>("toast");
        // The fields are checked from top to bottom and the first empty one is named. With Content
        // Key and Mobile Number both missing, only Content Key is reported.
        const auto& t = typed;
        QTest::newRow("Merchant ID") << Credentials{{}, t.merchantKey, t.contentKey, t.mobile}
                                     << "Enter Merchant ID";
        QTest::newRow("Merchant Key")
            << Credentials{t.merchantId, {}, t.contentKey, t.mobile} << "Enter Merchant Key";
        QTest::newRow("Content Key") << Credentials{t.merchantId, t.merchantKey, {}, t.mobile}
                                     << "Enter Content Key";
        QTest::newRow("Mobile Number")
            << Credentials{t.merchantId, t.merchantKey, t.contentKey, {}} << "Enter Mobile Number";
        QTest::newRow("Content Key and Mobile Number")
            << Credentials{t.merchantId, t.merchantKey, {}, {}} << "Enter Content Key";
        // A single blank counts as filled, and the missing ID comes first in any case.
        QTest::newRow("Merchant ID and Mobile Number, Key blank")
            << Credentials{{}, QStringLiteral(" "), t.contentKey, {}} << "Enter Merchant ID";
        QTest::newRow("all four") << Credentials{} << "Enter Merchant ID";
    }
    void theFirstEmptyFieldIsTheOnlyToast() {
        QFETCH(Credentials, fields);
        QFETCH(QString, toast);
        fill(fields);
        OverlayWatch overlays(stack());

        pressSubmit();
        QTRY_VERIFY(!toastTexts().isEmpty());
        QCOMPARE(toastTexts(), QStringList{toast});
        // Loaded and dropped in the same turn: never drawn.
        QCOMPARE(overlays.inserted, 0);
        QVERIFY(!Load::overlay());
        QVERIFY(!openDialog());
        // Gives a request sent by mistake time to arrive; checking at once would prove little.
        QTest::qWait(100);
        QVERIFY(m_backend->requests.isEmpty());
        QCOMPARE(held().merchantId, fields.merchantId);
        QCOMPARE(held().mobile, fields.mobile);
    }

    void blankFieldsAreFilledAndSentAsTyped() {
        // Spaces, a tab and a no-break space: trimming would change every one of these values and
        // would turn two of them into empty fields.
        const Credentials blanks{QStringLiteral(" M-1 "), QStringLiteral("  "), QStringLiteral("\t"),
                                 QStringLiteral(" 0123\u00a0")};
        fill(blanks);
        pressSubmit();
        QTRY_VERIFY(qobject_cast<homePage*>(stack()->topScreen()));
        QVERIFY(toastTexts().isEmpty());

        // Exactly one sign-in was sent, so the body read next is the one this press caused.
        QCOMPARE(loginRequests().size(), 1);
        const auto body = QJsonDocument::fromJson(loginRequests().first().body).object();
        QCOMPARE(body.value(u"MerchantID").toString(), blanks.merchantId);
        QCOMPARE(body.value(u"MerchantKey").toString(), blanks.merchantKey);
        QCOMPARE(body.value(u"ContentKey").toString(), blanks.contentKey);
        QCOMPARE(body.value(u"Mobile").toString(), blanks.mobile);
        QCOMPARE(m_services->store()->value(QStringLiteral("MerchantID")), blanks.merchantId);
    }

    void successOpensTheScreenChosenByPageId_data() {
        QTest::addColumn<QByteArray>("members");
        QTest::addColumn<bool>("profiles");
        QTest::addColumn<QString>("link");
        // {base} stands for the dashboard's own origin, where a dashboard may open.
        const QByteArray link = "\"link\":\"{base}/landing?merchant=7\"";
        const QString linkText = QStringLiteral("{base}/landing?merchant=7");
        // The rows go by the digit 1 in the text of pageId: 1, 10 and "21" open the profiles,
        // while 0, 2, false and a missing pageId open the dashboard.
        QTest::newRow("pageId 1") << QByteArray("\"code\":\"200\",\"pageId\":1," + link) << true << QString();
        QTest::newRow("pageId 10") << QByteArray("\"code\":\"200\",\"pageId\":10," + link) << true
                                   << QString();
        QTest::newRow("pageId text 21")
            << QByteArray("\"code\":\"200\",\"pageId\":\"21\"," + link) << true << QString();
        QTest::newRow("pageId 0") << QByteArray("\"code\":\"200\",\"pageId\":0," + link) << false << linkText;
        QTest::newRow("pageId false")
            << QByteArray("\"code\":\"200\",\"pageId\":false," + link) << false << linkText;
        QTest::newRow("no pageId") << QByteArray("\"code\":\"200\"," + link) << false << linkText;
        // The code need not be exactly "200": "200 OK" is a success too. Its pageId 2 also shows
        // that a number other than zero is not enough for the profiles.
        QTest::newRow("code 200 OK") << QByteArray("\"code\":\"200 OK\",\"pageId\":2," + link) << false
                                     << linkText;
        // The profiles screen takes no link: one the dashboard may not open does not matter.
        QTest::newRow("pageId 1, link elsewhere")
            << QByteArray("\"code\":\"200\",\"pageId\":1,\"link\":\"file:///etc/hostname\"") << true
            << QString();
    }
    void successOpensTheScreenChosenByPageId() {
        QFETCH(QByteArray, members);
        QFETCH(bool, profiles);
        QFETCH(QString, link);
        // The server's port is known only at run time, so the placeholder is replaced here, in the
        // reply as well as in the expected link.
        const auto base = m_backend->baseUrl();
        link.replace("{base}", base);
        m_loginReply = loginReply("\"message\":\"Signed in\"," + members.replace("{base}", base.toUtf8()));

        pressSubmit();
        QTRY_VERIFY(stack()->topScreen() != m_form);
        if (profiles) {
            QVERIFY(qobject_cast<UserProfiles*>(stack()->topScreen()));
        } else {
            auto* dashboard = qobject_cast<homePage*>(stack()->topScreen());
            QVERIFY(dashboard);
            QCOMPARE(dashboard->link(), link);
        }
        // Pushed, not replacing: the login screen waits below with its state.
        QCOMPARE(stack()->routes().size(), 2);
        QCOMPARE(stack()->routes().first()->content(), m_form.data());
        QVERIFY(m_form->state());
        QVERIFY(!Load::overlay());
        QVERIFY(toastTexts().isEmpty());
    }

    // A link the dashboard may not open: "Error" with the reason, a line without the link's
    // query, nothing saved, and the merchant stays on the login screen.
    void aLinkTheDashboardMayNotOpenEndsTheSignIn_data() {
        QTest::addColumn<QString>("link");
        QTest::newRow("a file") << "file:///etc/hostname";
        // Same host but another port, which makes it another origin. The text after the question
        // mark is what the log lines are searched for below.
        QTest::newRow("another origin") << "http://127.0.0.1:9/desktoplogin?secret-code";
        QTest::newRow("a script") << "javascript:alert(1)";
        QTest::newRow("no link") << "";
    }
    void aLinkTheDashboardMayNotOpenEndsTheSignIn() {
        QFETCH(QString, link);
        // An empty link leaves the member out of the reply altogether.
        m_loginReply = loginReply("\"code\":\"200\",\"pageId\":0" +
                                  (link.isEmpty() ? QByteArray() : ",\"link\":\"" + link.toUtf8() + "\""));
        saveEarlierMerchant();
        DiagnosticCapture diagnostics;

        // The sign-in has run to its end when this returns, so the dialog can be checked without
        // polling.
        submitAndFinish();
        auto* dialog = openDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->content()->accessibleName(), QStringLiteral("Error"));
        QCOMPARE(stack()->topScreen(), m_form.data());
        // The form and the dialog above it. topScreen() passes over the dialog, which is why it
        // still gives the form.
        QCOMPARE(stack()->routes().size(), 2);
        verifyEarlierMerchantKept();
        QVERIFY(diagnostics.contains(QStringLiteral("The dashboard was not opened")));
        for (const auto& line : diagnostics.lines())
            QVERIFY2(!line.contains(QStringLiteral("secret-code")), qPrintable(line));
    }

    void successReplacesTheSavedCredentials() {
        saveEarlierMerchant();
        pressSubmit();
        QTRY_VERIFY(qobject_cast<homePage*>(stack()->topScreen()));

        // The whole file is compared, so the earlier "Remembered" entry must be gone and neither
        // key may have been written beside the ID and the number.
        const QVariantMap expectedFile{{QStringLiteral("MerchantID"), typed.merchantId},
                                       {QStringLiteral("Mobile"), typed.mobile}};
        // Polled, because the screen may open before the writes have finished.
        QTRY_COMPARE(storeFile(), expectedFile);
        const QHash<QString, QString> expectedSecrets{{QStringLiteral("MerchantKey"), typed.merchantKey},
                                                      {QStringLiteral("ContentKey"), typed.contentKey}};
        QTRY_COMPARE(m_services->credentials()->entries, expectedSecrets);

        // The next run starts from what was saved.
        m_services->restartStore();
        QCOMPARE(QCoro::waitFor(m_services->store()->ensureLoaded()).ok(), true);
        QCOMPARE(m_services->store()->value(QStringLiteral("MerchantID")), typed.merchantId);

        // The fields keep what was just used, on the screen waiting below.
        QCOMPARE(held().merchantId, typed.merchantId);
        QCOMPARE(held().merchantKey, typed.merchantKey);
        QCOMPARE(held().contentKey, typed.contentKey);
        QCOMPARE(held().mobile, typed.mobile);
        // The first field found in the form is the one for the Merchant ID.
        auto* idField = m_form->findChildren<CredentialField*>().first();
        QCOMPARE(idField->lineEdit()->text(), typed.merchantId);
    }

    // A refusal is an ordinary answer, not a failed call: the merchant is told why in the
    // message dialog, nothing is saved and the screen stays.
    void refusalSaysWhy_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("shown");
        const auto refused = QStringLiteral("The sign-in was refused.");
        // The pageId would open the profiles after a success; in a refusal it has no effect.
        QTest::newRow("code 201 with a message")
            << loginReply("\"code\":\"201\",\"message\":\"Created\",\"pageId\":1") << "Created";
        QTest::newRow("status 401 with a message")
            << HttpTestServer::response(401, "{\"code\":\"401\",\"message\":\"Wrong key\",\"pageId\":1}")
            << "Wrong key";
        QTest::newRow("markup stays text")
            << loginReply("\"code\":\"403\",\"message\":\"<b>Locked</b>\"") << "<b>Locked</b>";
        // A missing, an empty and a non-text message all lead to the same fixed sentence, so the
        // dialog has something to say in each case.
        QTest::newRow("no message") << loginReply("\"code\":\"401\"") << refused;
        QTest::newRow("empty message") << loginReply("\"code\":\"401\",\"message\":\"\"") << refused;
        QTest::newRow("numeric message") << loginReply("\"code\":\"401\",\"message\":7") << refused;
    }
    void refusalSaysWhy() {
        QFETCH(QByteArray, reply);
        QFETCH(QString, shown);
        m_loginReply = reply;
        saveEarlierMerchant();
        DiagnosticCapture diagnostics;

        submitAndFinish();
        // A refusal is final: the sign-in is not sent a second time.
        QCOMPARE(loginRequests().size(), 1);
        auto* dialog = openDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->content()->accessibleName(), QStringLiteral("Message"));
        auto* text = dialog->content()->findChild<QLabel*>(QStringLiteral("alertContent"));
        QCOMPARE(text->text(), shown);
        // The message comes from the server, so the label has to show markup as characters and not
        // render it.
        QCOMPARE(text->textFormat(), Qt::PlainText);
        QVERIFY(shownButtonIn(dialog->content(), QStringLiteral("Dismiss")));
        QVERIFY(toastTexts().isEmpty());
        verifyEarlierMerchantKept();
        QVERIFY(!diagnostics.contains(QStringLiteral("Login failed")));

        m_window->clickOn(shownButtonIn(dialog->content(), QStringLiteral("Dismiss")));
        QTRY_VERIFY(!openDialog());
        verifyLoginScreenUnchanged();
    }

    void failedCallHidesTheOverlayAndSavesNothing_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("hangUp");
        QTest::newRow("connection closed") << QByteArray() << true;
        // An empty reply without hanging up means silence, so this row lasts until the 1.5 second
        // deadline.
        QTest::newRow("no answer before the deadline") << QByteArray() << false;
        QTest::newRow("HTML body") << HttpTestServer::response(200, "<html><body>Maintenance</body></html>",
                                                               QByteArray("text/html"))
                                   << false;
        QTest::newRow("JSON list") << HttpTestServer::response(200, "[{\"code\":\"200\"}]") << false;
        // The code has to be JSON text. The number 200 makes this a failed call, not a success or
        // a refusal.
        QTest::newRow("numeric code 200") << loginReply("\"code\":200,\"pageId\":1") << false;
        // The "200" stands in the message here and does not make up for the missing code.
        QTest::newRow("no code") << loginReply("\"message\":\"200\",\"pageId\":1") << false;
        // The byte C3 opens a two-byte UTF-8 sequence, but a quotation mark follows where the
        // second byte belongs, so the body cannot be decoded.
        QTest::newRow("bad UTF-8") << HttpTestServer::response(200, "{\"code\":\"200\",\"message\":\"\xc3\"}",
                                                               QByteArray("application/json; charset=utf-8"))
                                   << false;
    }
    void failedCallHidesTheOverlayAndSavesNothing() {
        QFETCH(QByteArray, reply);
        QFETCH(bool, hangUp);
        HangingUpServer hangingUp;
        // Only the API address moves to the server that hangs up; the address lookup is still
        // answered by the usual one.
        if (hangUp)
            AppServices::instance().settings.apiBaseUrl = hangingUp.baseUrl();
        m_loginReply = reply;
        saveEarlierMerchant();
        OverlayWatch overlays(stack());
        DiagnosticCapture diagnostics;

        pressSubmit();
        // The overlay must have been put up exactly once. Waiting for it first shows that the
        // failure came during the call and not from the checks before it.
        QTRY_VERIFY(overlays.inserted == 1);
        QTRY_COMPARE(toastTexts(), QStringList{failedCallText});
        verifyLoginScreenUnchanged();
        QVERIFY(!openDialog());
        verifyEarlierMerchantKept();

        QVERIFY(diagnostics.contains(QStringLiteral("Login failed")));
        for (const auto& line : diagnostics.lines()) {
            // All four typed values are searched for, not only the two keys: a line may say that
            // the call failed, but not for whom.
            for (const auto& secret : {typed.merchantId, typed.merchantKey, typed.contentKey, typed.mobile})
                QVERIFY2(!line.contains(secret), qPrintable(line));
        }
    }

    void unreadableStoreFailsTheLogin() {
        m_services->credentials()->entries = {{QStringLiteral("MerchantKey"), QStringLiteral("old-key")}};
        // Makes a folder where the store's file belongs. It cannot be read as a file, so loading
        // the store fails.
        QVERIFY(QDir().mkpath(m_services->storePath()));
        m_services->restartStore();
        DiagnosticCapture diagnostics;

        pressSubmit();
        QTRY_COMPARE(toastTexts(), QStringList{failedCallText});
        verifyLoginScreenUnchanged();
        // The request went out and was answered with a success, so the failure lies in the saving
        // that follows.
        QCOMPARE(loginRequests().size(), 1);
        QCOMPARE(m_services->credentials()->entries.value(QStringLiteral("MerchantKey")),
                 QStringLiteral("old-key"));
        // The new secrets must not be written when the store has failed: the old key is kept and
        // no Content Key appears beside it.
        QVERIFY(!m_services->credentials()->entries.contains(QStringLiteral("ContentKey")));
        QVERIFY(diagnostics.contains(QStringLiteral("Login failed")));
    }

    void closingTheWindowDuringTheCallLeavesNothingBehind() {
        m_loginReply.clear(); // never answered
        saveEarlierMerchant();
        // The task is kept so that it can be awaited after the window has gone. Both waits below
        // make sure that the call is under way and the overlay is showing before the window
        // closes.
        auto submission = m_form->state()->end();
        QTRY_COMPARE(loginRequests().size(), 1);
        QTRY_VERIFY(Load::isShown());

        m_window->destroy();
        // The form went with its window while its submission was still running.
        QVERIFY(!m_form);
        // The call runs out at its deadline after the screen has gone; nothing may touch it
        // or stay busy.
        DiagnosticCapture diagnostics;
        QCoro::waitFor(std::move(submission));
        QVERIFY(!Load::overlay());
        QVERIFY(diagnostics.lines().isEmpty());
        verifyEarlierMerchantKept();
        // The one busy slot is free for the next screen.
        StackWindow next;
        QVERIFY(next.show());
        Load::load(next.stack());
        QTRY_VERIFY(Load::isShown());
        Load::unload();
    }
};

// The screens are widgets, so the tests need the full application object that this macro creates.
QTEST_MAIN(TestLogin)
#include "tst_login.moc"
