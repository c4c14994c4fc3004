/*
 * Builds the sign-in screen, a logo panel beside the credential block, and runs the sign-in when
 * the block's callback fires. merchantFormState::end() probes the internet, checks the fields,
 * sends them, saves them on success and opens the next screen as pageId decides. The field texts
 * are read from TextControllers, which the profiles screen's add-user path reads too. The state is
 * a child of the screen and can go during a wait, so end() tests a guarded screen pointer on
 * resuming before it touches the screen.
 */
#include "Form.h"

#include "AppServices.h"
#include "Components/AlertDialog.h"
#include "Components/FailedCall.h"
#include "Components/FormComponents.h"
#include "Components/Loader.h"
#include "Components/Toast.h"
#include "Controllers/APIControllers.h"
#include "Controllers/NavigationContol.h"
#include "Controllers/ServerReply.h"
#include "Controllers/TextControllers.h"
#include "DataSave/SharePref.h"
#include "Screens/HomePage.h"
#include "Screens/UsersProfiles.h"
#include "platform/ReachabilityProbe.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScopeGuard>

#include <optional>

namespace {
// Stretch factors of the row: with no margins or spacing, a width of 1280 gives the logo 512 and
// the form 768.
constexpr int logoShare = 2;
constexpr int formShare = 3;

const auto loginOperation = QStringLiteral("Login");

} // namespace

merchantForm::merchantForm(QWidget* parent)
    : QWidget(parent)
    , m_state(new merchantFormState(this)) {
    setAccessibleName(QStringLiteral("Merchant login"));
    setAutoFillBackground(true);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* logo = new LogoPanel(QPixmap(QStringLiteral(":/assets/images/logo.png")));
    logo->setObjectName(QStringLiteral("logoPanel"));
    row->addWidget(logo, logoShare);

    auto* formArea = new QWidget;
    formArea->setObjectName(QStringLiteral("formArea"));
    // The split follows the shares alone, whatever either side would like to be.
    formArea->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* centred = new QVBoxLayout(formArea);
    centred->setContentsMargins(0, 0, 0, 0);
    // The callback holds a guarded pointer, so a call made after the state has gone does nothing.
    QPointer<merchantFormState> state = m_state;
    centred->addWidget(formComponents().CredentialBlock(35, [state] {
        if (state)
            state->end();
    }));
    row->addWidget(formArea, formShare);
}

merchantFormState::merchantFormState(merchantForm* screen)
    : QObject(screen)
    , m_screen(screen) {}

QCoro::Task<> merchantFormState::end() {
    // This state goes with its screen: after each wait only the screen pointer is trusted.
    QPointer<merchantForm> screen = m_screen;
    if (!screen)
        co_return;

    const bool reachable = co_await AppServices::instance().probe->hasInternet();
    if (!screen)
        co_return;
    if (!reachable) {
        alertLogout();
        co_return;
    }

    Load::load(screen);
    // Covers the exit where the screen has gone during the request. The other paths dismiss it and
    // unload by hand, so that the overlay is down before a toast or dialog opens.
    auto overlayGuard = qScopeGuard([] { Load::unload(); });

    // Same turn as load: an empty field means the overlay is dropped before it is drawn.
    if (const auto toast = TextControllers::firstEmptyFieldToast()) {
        overlayGuard.dismiss();
        Load::unload();
        Toast::ToastError(*toast, screen);
        co_return;
    }

    const auto sent = co_await apiControllers::desktoplogin(
        TextControllers::merchantID().text(), TextControllers::merchantKey().text(),
        TextControllers::contentKey().text(), TextControllers::mobile().text());
    if (!screen)
        co_return;
    // A failed call is carried over as a failed reply, so the one test below handles both it and a
    // body that is not a JSON object.
    const auto reply = sent ? ServerReply::decode(*sent) : Result<ServerReply>(sent.failure());
    overlayGuard.dismiss();
    Load::unload();
    if (!reply) {
        showFailedCall(screen, loginOperation, reply.failure());
        co_return;
    }

    // Only a text passes: a numeric 200 fails here, although textForm would have turned it into
    // "200".
    const auto code = reply->textMember(u"code");
    if (!code) {
        showFailedCall(screen, loginOperation, code.failure());
        co_return;
    }
    // An unsuccessful sign-in is an ordinary answer: the merchant is told nothing.
    if (!reportsSuccess(*code))
        co_return;
    // Read as text forms, so a pageId of 1 and one of "1" are treated alike and an absent one
    // becomes "null".
    const auto pageId = reply->textForm(u"pageId");
    const auto link = reply->textForm(u"link");

    // Not waited for: the store applies it before the Save issued right after it, so the
    // previous merchant's entries go and the new ones stay.
    auto cleared = SharePrefence().Clear();
    const auto saved = co_await SharePrefence().Save(
        TextControllers::merchantID().text(), TextControllers::merchantKey().text(),
        TextControllers::contentKey().text(), TextControllers::mobile().text());
    // Both results are in hand before either is examined; a failed clear is reported first, and a
    // failed save is then not shown as well.
    const auto clearedResult = co_await std::move(cleared);
    if (!screen)
        co_return;
    if (!clearedResult) {
        showFailedCall(screen, loginOperation, clearedResult.failure());
        co_return;
    }
    if (!saved) {
        showFailedCall(screen, loginOperation, saved.failure());
        co_return;
    }
    if (*saved != 1)
        co_return;

    // A containment test, not equality: "1" and "10" both open the profiles, while "2" or "null"
    // opens the dashboard with the link.
    if (pageId.contains(u'1'))
        NavigationContol::NavigationPush(screen, new UserProfiles);
    else
        NavigationContol::NavigationPush(screen, new homePage(link));
}

void merchantFormState::alertLogout() {
    showMessageDialog(m_screen, QStringLiteral("Message"), QStringLiteral("No Internet Connection"),
                      QStringLiteral("Dismiss"), false);
}

LogoPanel::LogoPanel(const QPixmap& image, QWidget* parent)
    : QWidget(parent)
    , m_image(image) {
    setAccessibleName(QStringLiteral("Logo"));
    setAutoFillBackground(true);
    auto pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    // Ignored both ways, so the image's size has no say in the row's split.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

// Centres the image in the panel and shrinks it only when it does not fit: 1024x512 in a panel of
// 512x760 is drawn at 512x256, while 200x100 keeps its size. A null image gives an empty
// rectangle.
QRect LogoPanel::imageRect() const {
    if (m_image.isNull())
        return {};
    // Measured in logical pixels, the unit of width() and height(): 400 device pixels at ratio 2
    // count as 200.
    const auto natural = m_image.deviceIndependentSize().toSize();
    const auto fitted = natural.width() <= width() && natural.height() <= height()
                            ? natural
                            : natural.scaled(size(), Qt::KeepAspectRatio);
    QRect drawn({}, fitted);
    drawn.moveCenter(rect().center());
    return drawn;
}

void LogoPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(imageRect(), m_image);
}
