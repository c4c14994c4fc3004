#pragma once

#include "core/Controllers/ServerReply.h"
#include "ui/Components/RunGate.h"
#include "ui/Controllers/PageStack.h"

#include <QCoroTask>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class ProfileGrid;
class QMenu;
class QPushButton;
class UserProfiles;

// The profiles screen's state and flows. UserProfiles, UserProfilesState and the operations
// named after the product's own (usersProfiles, removeUser, ListData, Bt, alertLogout…)
// keep their established spelling on purpose.
class UserProfilesState : public QObject {
    Q_OBJECT
public:
    explicit UserProfilesState(UserProfiles* screen);
    // Releases the dashboard made ready for a card that was not opened.
    ~UserProfilesState() override;

    // The profiles shown, in the order of the latest successful reply.
    const QList<ProfileEntry>& profiles() const { return m_profiles; }

    // Loads the list; a successful reply replaces it as a whole. Loads are not serialised:
    // whichever reply arrives last decides what is shown.
    QCoro::Task<> usersProfiles();
    // Removes the profile and, when the backend agrees, loads the list again. The message
    // dialog follows in every outcome.
    QCoro::Task<> removeUser(LinkCode linkCode);
    // Replaces every screen with the dashboard signed in to the profile.
    QCoro::Task<> openProfile(ProfileEntry entry);
    // The add-user dialog's submit handler on this screen; a press while one runs is ignored.
    QCoro::Task<> end();

    void alertLogout(const QString& text, const QString& title);
    void alertContact();
    // The add-user dialog with end behind its Submit.
    void alert();
    // The add-user dialog opened by alert, while it is open.
    Route* addUserDialog() const { return m_addUser; }
    RunGate& submission() { return m_submission; }

signals:
    void profilesChanged();

private:
    // Makes the first card's dashboard ready once the browser engine has started, so that
    // its click only navigates.
    void prepareLikelyDashboard();

    void failed(const QString& operation, const Failure& failure);
    void sayNoInternet();
    // Probes the internet; when it cannot be reached, says so in the message dialog. False
    // also when this state is gone by the time the probe answers.
    QCoro::Task<bool> reachableOrSaySo();

    QPointer<UserProfiles> m_screen;
    QList<ProfileEntry> m_profiles;
    // The first card's address, whose dashboard is made ready once the engine has started.
    QString m_preparedAddress;
    QPointer<Route> m_addUser;
    RunGate m_submission;
};

// The profiles registered on this computer as a grid of cards, beside a side panel with
// the logo (which reloads the list), "Add User", "Contact", "Logout" and "More" (this
// computer's settings and About).
class UserProfiles : public QWidget {
    Q_OBJECT
public:
    explicit UserProfiles(QWidget* parent = nullptr);

    UserProfilesState* state() const { return m_state; }
    QWidget* sidePanel() const { return m_side; }
    // The grid of cards, made by ListData.
    ProfileGrid* grid() const { return m_grid; }
    // The menu behind "More".
    QMenu* moreMenu() const { return m_moreMenu; }

    // The grid of cards: four columns, in list order, row by row. A card opens its profile,
    // its remove button removes it.
    ProfileGrid* ListData(const QList<ProfileEntry>& list);
    // A side-panel button: the icon, a small gap and the label, all white.
    QPushButton* Bt(const QString& label, std::function<void()> action, const QString& icon);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildSidePanel();
    QPushButton* buildMoreButton();

    UserProfilesState* m_state;
    QWidget* m_side;
    ProfileGrid* m_grid;
    QMenu* m_moreMenu = nullptr;
};
