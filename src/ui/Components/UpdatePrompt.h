#pragma once

#include "core/UpdateFeed.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <QCoroTask>

class QAction;
class QMenu;
class QWidget;
class Route;
class ComputerSettings;
class UpdateChecker;

// What the merchant sees of an update the feed offers: "Update to <version>" in the menus that
// ask for it, one notification per version, and the dialogs that install it. Nothing installs
// without the merchant's "Install and restart".
class UpdatePrompt : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The application's.
    static UpdatePrompt& instance();

    // Shows a notification of the system's, whose click runs activate.
    using Notifier =
        std::function<void(const QString& title, const QString& body, std::function<void()> activate)>;
    // The one the offers' notification goes through; none, no notification. Returns the one
    // replaced.
    static Notifier setNotifier(Notifier notifier);

    // Follows the checker's offers from now on; installers are checked against publicKey, the
    // notification's click brings window to the front with the offer over its screen, and the
    // computer's settings remember which version was told of.
    void follow(UpdateChecker* checker, QByteArray publicKey, QWidget* window, ComputerSettings* settings);
    // The offer it shows, as the checker last made it; set directly by tests.
    void setOffer(const std::optional<updates::Offer>& offer);
    const std::optional<updates::Offer>& offer() const { return m_offer; }

    // "Update to <version>", shown only while an update is offered; it opens the offer over
    // context's screen, or with no context over the window's, brought to the front.
    QAction* makeEntry(QObject* parent, QWidget* context = nullptr);
    QAction* addMenuEntry(QMenu* menu, QWidget* context);

    // "Merchant Desk <version> is ready to install." with "Install and restart" and "Later".
    Route* showOffer(QWidget* context);
    // Downloads the installer under a progress bar with "Cancel", verifies it and hands over to
    // it; a failure is said in a message dialog and changes nothing.
    QCoro::Task<> install(QWidget* context);
    bool isInstalling() const { return m_installing; }
    // The window to the front (out of the tray) and the offer over its screen.
    void showOfferInWindow();

signals:
    void offerChanged();
    // The installer has been started: the program must end now, so that it can install.
    void handedOver();

private:
    void notifyOnce();

    std::optional<updates::Offer> m_offer;
    QByteArray m_publicKey;
    QPointer<QWidget> m_window;
    QPointer<ComputerSettings> m_settings;
    bool m_installing = false;
};
