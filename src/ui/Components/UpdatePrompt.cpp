/*
 * Leads an offered update from its announcement to its installation. The checker's signal stores
 * the offer, refreshes the menu entries through offerChanged() and then announces the version by
 * desktop notification. An entry or the notification opens the offer dialog, whose accepting
 * button runs install(): it downloads under a progress dialog and hands over to the installer.
 * m_offer and m_installing steer all this: with no offer, or during an installation, neither
 * showOffer() nor install() goes ahead.
 */
#include "UpdatePrompt.h"

#include "AlertDialog.h"
#include "core/ComputerSettings.h"
#include "core/Diagnostics.h"
#include "core/UpdateChecker.h"
#include "theme/Theme.h"
#include "ui/AppTray.h"
#include "ui/Controllers/NavigationContol.h"
#include "ui/Controllers/PageStack.h"
#include "ui/MainWindow.h"
#include "webcontrol/DesktopNotifications.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {

QString entryText(const updates::Offer& offer) {
    return QStringLiteral("Update to %1").arg(offer.version);
}

// Downloaded installers wait here until they run; each download replaces what is there.
QString downloadFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        .filePath(QStringLiteral("updates"));
}

} // namespace

UpdatePrompt& UpdatePrompt::instance() {
    // Created on the first call and owned by the application object, which must therefore exist
    // before that call and outlive the last use.
    static auto* prompt = new UpdatePrompt(QCoreApplication::instance());
    return *prompt;
}

void UpdatePrompt::follow(UpdateChecker* checker, QByteArray publicKey, QWidget* window,
                          ComputerSettings* settings) {
    m_publicKey = std::move(publicKey);
    m_window = window;
    m_settings = settings;
    // The offer must be stored first, since notifyOnce() reads it from m_offer.
    connect(checker, &UpdateChecker::updateOffered, this, [this, checker] {
        setOffer(checker->offer());
        notifyOnce();
    });
}

void UpdatePrompt::setOffer(const std::optional<updates::Offer>& offer) {
    m_offer = offer;
    emit offerChanged();
}

QAction* UpdatePrompt::makeEntry(QObject* parent, QWidget* context) {
    auto* action = new QAction(parent);
    action->setObjectName(QStringLiteral("updateEntry"));
    // Run once now and again at each change of the offer. Without an offer the old text stays, but
    // the action is hidden.
    const auto show = [this, action] {
        action->setVisible(m_offer.has_value());
        if (m_offer)
            action->setText(entryText(*m_offer));
    };
    show();
    connect(this, &UpdatePrompt::offerChanged, action, show);
    QPointer<QWidget> over = context;
    // Whether a context was given is settled when the entry is made. If that widget has since been
    // destroyed, a click does nothing; it does not fall back to the window.
    connect(action, &QAction::triggered, this, [this, over, inWindow = context == nullptr] {
        if (inWindow)
            showOfferInWindow();
        else if (over)
            showOffer(over);
    });
    return action;
}

QAction* UpdatePrompt::addMenuEntry(QMenu* menu, QWidget* context) {
    auto* action = makeEntry(menu, context);
    menu->addAction(action);
    return action;
}

void UpdatePrompt::showOfferInWindow() {
    if (!m_window)
        return;
    if (auto* tray = AppTray::instance())
        tray->open();
    else if (auto* window = qobject_cast<MainWindow*>(m_window.data()))
        window->bringToFront();
    if (auto* pages = m_window->findChild<PageStack*>())
        showOffer(pages->topScreen());
}

void UpdatePrompt::notifyOnce() {
    if (!m_offer)
        return;
    const auto version = m_offer->version;
    // Remembered on this computer: a merchant who said Later hears of a version once.
    if (m_settings) {
        // One version is remembered: after 1.2 has been announced, 1.2 returns here, while 1.3 is
        // announced and takes its place. Without settings each offer is announced.
        if (m_settings->notifiedUpdate() == version)
            return;
        m_settings->setNotifiedUpdate(version);
    }
    // The click may come long after this returns, when the prompt could be gone.
    QPointer<UpdatePrompt> self(this);
    showDesktopNotification(
        {QStringLiteral("Update available"),
         QStringLiteral("Merchant Desk %1 is ready to install. Choose “%2” in the More menu.")
             .arg(version, entryText(*m_offer)),
         {},
         [self] {
             if (self)
                 self->showOfferInWindow();
         }});
}

Route* UpdatePrompt::showOffer(QWidget* context) {
    if (!m_offer || m_installing)
        return nullptr;
    auto* text = AlertDialog::contentText(
        QStringLiteral("Merchant Desk %1 is ready to install. Merchant Desk closes while it installs and "
                       "starts again by itself; your profiles and settings stay as they are.")
            .arg(m_offer->version));
    // The widget may be destroyed while the dialog is open; the accepting button then does
    // nothing.
    QPointer<QWidget> from = context;
    auto* card = new AlertDialog(entryText(*m_offer), text,
                                 {{QStringLiteral("Later"), {}, AlertButton::Style::Text},
                                  {QStringLiteral("Install and restart"), [this, from] {
                                       if (from)
                                           install(from);
                                   }}});
    card->setObjectName(QStringLiteral("updateOffer"));
    return AlertDialog::open(context, card, true);
}

// Runs at once up to the co_await and resumes when the download is over. Objects may have gone by
// then, so the prompt, the context and the dialog are held by guarded pointers and checked
// afterwards.
QCoro::Task<> UpdatePrompt::install(QWidget* context) {
    if (!m_offer || m_installing)
        co_return;
    // Set before the first suspension, so a second call returns above. It stays set after a
    // successful hand-over, because the program is about to end.
    m_installing = true;
    // setOffer() may replace the member during the download; the copy keeps the version the same
    // to the last message.
    const auto offer = *m_offer;
    QPointer<UpdatePrompt> self(this);
    QPointer<QWidget> from = context;

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    auto* status = new QLabel(QStringLiteral("Downloading Merchant Desk %1…").arg(offer.version));
    status->setWordWrap(true);
    auto* bar = new QProgressBar;
    bar->setObjectName(QStringLiteral("updateProgress"));
    bar->setAccessibleName(QStringLiteral("Download progress"));
    bar->setRange(0, 1000);
    bar->setTextVisible(false);
    bar->setFixedHeight(8);
    bar->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 4px; }"
                                      "QProgressBar::chunk { background: %2; border-radius: 4px; }")
                           .arg(theme::fieldPanel.name(), theme::accent.name()));
    column->addWidget(status);
    column->addWidget(bar);
    // A child of the prompt and not of the dialog, so it is still there to be asked after the
    // dialog has been closed.
    auto* cancel = new HttpCancel(this);
    auto* card = new AlertDialog(
        QStringLiteral("Installing the update"), content,
        {{QStringLiteral("Cancel"), [cancel] { cancel->cancel(); }, AlertButton::Style::Text}});
    card->setObjectName(QStringLiteral("updateDownload"));
    QPointer<AlertDialog> dialog = card;
    // Closing the dialog any other way is a cancel too.
    if (auto* route = AlertDialog::open(context, card, false))
        connect(route, &Route::closed, cancel, &HttpCancel::cancel);

    QPointer<QProgressBar> progress = bar;
    // The bar counts in thousandths: 5,000,000 of 20,000,000 bytes sets 250. A total of zero or
    // less leaves it unchanged, which also avoids a division by zero.
    updates::DownloadWatch watch{[progress](qint64 received, qint64 total) {
                                     if (progress && total > 0)
                                         progress->setValue(static_cast<int>(received * 1000 / total));
                                 },
                                 cancel};
    const auto installer = co_await updates::download(offer, m_publicKey, downloadFolder(), std::move(watch));
    if (!self)
        co_return;
    // Must be read before the dialog is popped: closing the route triggers cancel() through the
    // connection above, and a finished download would then count as cancelled.
    const bool cancelled = cancel->isCancelled();
    cancel->deleteLater();
    if (dialog)
        NavigationContol::pop(dialog.data());
    // The order matters: the installer is started only if there is one and nobody has cancelled,
    // even at the last moment.
    if (installer && !cancelled && updates::handOver(*installer)) {
        emit handedOver();
        co_return;
    }
    // Reached after a cancel or a failure; clearing the flag lets the merchant open the offer
    // again.
    m_installing = false;
    if (cancelled || !from)
        co_return;
    // No cancel has happened here, so an installer in hand means that handOver() failed; otherwise
    // the download gives the cause.
    const auto why = installer ? QStringLiteral("its installer could not be started") : installer.cause();
    showMessageDialog(from, QStringLiteral("The update was not installed"),
                      QStringLiteral("Merchant Desk %1 could not be installed: %2. Nothing has changed.")
                          .arg(offer.version, why),
                      QStringLiteral("Dismiss"), true);
}
