/*
 * Shows the logo while one coroutine picks the next screen. A saved Merchant ID leads to the
 * profiles; a missing or unreadable one leads to the login form. Without internet the flow stops
 * at a dialog whose Retry enters the same coroutine again, so the splash stays until a probe
 * succeeds.
 */
#include "Splash.h"

#include "core/AppServices.h"
#include "core/DataSave/SharePref.h"
#include "core/Diagnostics.h"
#include "ui/Components/AlertDialog.h"
#include "ui/Components/AppLogo.h"
#include "ui/Controllers/NavigationContol.h"
#include "ui/Screens/Form.h"
#include "ui/Screens/UsersProfiles.h"
#include "ui/platform/FirstScreen.h"

#include <QLabel>
#include <QVBoxLayout>

Splash::Splash(QWidget* parent)
    : QWidget(parent)
    , m_state(new SplashState(this)) {
    setAccessibleName(QStringLiteral("Start-up"));
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    auto* logo = new QLabel;
    logo->setObjectName(QStringLiteral("logo"));
    logo->setAccessibleName(QStringLiteral("Logo"));
    logo->setPixmap(appLogo());
    logo->setAlignment(Qt::AlignCenter);
    layout->addWidget(logo);
    // Started before the first frame; nothing waits for it.
    m_state->check();
}

SplashState::SplashState(Splash* screen)
    : QObject(screen)
    , m_screen(screen) {}

QCoro::Task<> SplashState::check() {
    auto run = m_checking.tryStart();
    if (!run)
        co_return;
    // The screen owns this state, so both can be destroyed during either wait. This guard lives in
    // the coroutine itself and can still be tested afterwards, which a member could not.
    QPointer<SplashState> self(this);
    const bool reachable = co_await AppServices::hasInternet();
    if (!self || !m_screen)
        co_return;
    if (!reachable) {
        alertLogout();
        co_return;
    }

    const auto saved = co_await SharePrefence().readMerchantID();
    if (!self || !m_screen)
        co_return;
    // The text "null" stands for no ID, so a failed read and a read that finds nothing both end at
    // the login form; only the failure leaves a diagnostic line.
    QString merchantId = QStringLiteral("null");
    if (!saved)
        diagnosticLine(
            QStringLiteral("Start-up: the saved state could not be read (%1); opening the login screen")
                .arg(saved.cause()));
    else if (saved.value())
        merchantId = *saved.value();

    // A text test, not an absence test: a Merchant ID containing "null" also means login.
    if (merchantId.contains(QStringLiteral("null")))
        NavigationContol::NavigationPushandRemove(m_screen, new merchantForm);
    else
        NavigationContol::NavigationPushandRemove(m_screen, new UserProfiles);
}

void SplashState::alertLogout() {
    auto* dialog = showNoInternetDialog(m_screen, QStringLiteral("Retry"), [this] { check(); });
    // Without a connection at start this dialog is the first screen the merchant uses.
    if (dialog)
        FirstScreen::shown(dialog);
}
