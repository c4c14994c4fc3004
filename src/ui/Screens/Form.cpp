#include "Form.h"

#include "core/Controllers/TextControllers.h"
#include "core/DataSave/SharePref.h"
#include "theme/Theme.h"
#include "ui/Components/AlertDialog.h"
#include "ui/Components/AppLogo.h"
#include "ui/Components/CredentialSubmission.h"
#include "ui/Components/DashboardRefusal.h"
#include "ui/Components/FailedCall.h"
#include "ui/Components/FormComponents.h"
#include "ui/Controllers/NavigationContol.h"
#include "ui/Controllers/PageStack.h"
#include "ui/Screens/HomePage.h"
#include "ui/Screens/UsersProfiles.h"
#include "ui/platform/BrowserEngine.h"
#include "ui/platform/EngineWarmUp.h"
#include "ui/platform/FirstScreen.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

namespace {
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

    auto* logo = new LogoPanel(appLogo());
    logo->setObjectName(QStringLiteral("logoPanel"));
    row->addWidget(logo, logoShare);

    auto* formArea = new QWidget;
    formArea->setObjectName(QStringLiteral("formArea"));
    // The split follows the shares alone, whatever either side would like to be.
    formArea->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* centred = new QVBoxLayout(formArea);
    centred->setContentsMargins(0, 0, 0, 0);
    QPointer<merchantFormState> state = m_state;
    auto* block = formComponents().CredentialBlock(35, [state] {
        if (state)
            state->end();
    });
    m_state->submission().bind(block->findChild<QPushButton*>(QStringLiteral("submit")));
    centred->addWidget(block);
    row->addWidget(formArea, formShare);
    FirstScreen::shown(this);
}

merchantFormState::merchantFormState(merchantForm* screen)
    : QObject(screen)
    , m_screen(screen) {
    // The dashboard a sign-in leads to only has to load its address: its web profile, page and
    // renderer are made while the merchant types, after the engine's start.
    // Not once a sign-in from it has opened the next screen.
    EngineWarmUp::instance().whenPrepared(this, [screen = QPointer<merchantForm>(screen)] {
        if (PageStack::isTopScreen(screen))
            BrowserEngine::prepareSignInControl();
    });
}

merchantFormState::~merchantFormState() {
    // The dashboard took it already, or no sign-in from this screen will.
    BrowserEngine::releaseSignInControl();
}

QCoro::Task<> merchantFormState::end() {
    auto run = m_submission.tryStart();
    if (!run)
        co_return;
    // This state goes with its screen: after each wait only the screen pointer is trusted.
    QPointer<merchantForm> screen = m_screen;
    // Named, not a temporary in the call: GCC 12 destroys a braced temporary passed to a
    // coroutine twice.
    CredentialSubmission login{
        .operation = loginOperation, .probeFirst = true, .demandsMessage = false, .sayNoInternet = [screen] {
            if (screen)
                screen->state()->alertLogout();
        }};
    const auto reply = co_await submitCredentials(screen, std::move(login));
    if (!reply || !screen)
        co_return;
    co_await openNextScreen(*reply);
}

QCoro::Task<> merchantFormState::openNextScreen(const LoginReply& reply) {
    QPointer<merchantForm> screen = m_screen;
    const bool toProfiles = reply.pageId.contains(u'1');
    // A link the dashboard may not open ends the sign-in here, before anything is saved:
    // the merchant stays on this screen instead of a blank, stranded dashboard.
    if (!toProfiles && !mayOpenDashboardOn(screen, reply.link))
        co_return;

    // Not waited for: the store applies it before the Save issued right after it, so the
    // previous merchant's entries go and the new ones stay.
    auto cleared = SharePrefence().Clear();
    const auto saved = co_await SharePrefence().Save(
        TextControllers::merchantID().text(), TextControllers::merchantKey().text(),
        TextControllers::contentKey().text(), TextControllers::mobile().text());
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

    if (toProfiles)
        NavigationContol::NavigationPush(screen, new UserProfiles);
    else
        NavigationContol::NavigationPush(screen, new homePage(reply.link));
}

void merchantFormState::alertLogout() {
    showNoInternetDialog(m_screen, QStringLiteral("Dismiss"));
}

LogoPanel::LogoPanel(const QPixmap& image, QWidget* parent)
    : QWidget(parent)
    , m_image(image) {
    setAccessibleName(QStringLiteral("Logo"));
    setAutoFillBackground(true);
    auto pal = palette();
    pal.setColor(QPalette::Window, theme::surface);
    setPalette(pal);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

QRect LogoPanel::imageRect() const {
    if (m_image.isNull())
        return {};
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
