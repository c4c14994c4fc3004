#pragma once

#include "core/Controllers/ServerReply.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

// How one screen submits the four shared credentials.
struct CredentialSubmission {
    // Names the submission in diagnostic lines.
    QString operation;
    // The login screen and the profiles screen's dialog test reachability first; the
    // dashboard's dialog sends at once.
    bool probeFirst = true;
    // The reply counts only with a text "message" (the profiles screen's dialog shows it).
    bool demandsMessage = false;
    // The screen's own no-internet dialog.
    std::function<void()> sayNoInternet;
};

// Signs in with the four shared credentials: probes where asked, puts the busy overlay up
// while the backend answers, stops at the first empty field with its toast, and turns a
// failed call into the failed-call toast and a refused sign-in into a message dialog that
// says why. Yields the reply once the backend accepted; nothing when the submission
// stopped on the way or screen went meanwhile. The busy overlay is down again either way.
QCoro::Task<std::optional<LoginReply>> submitCredentials(QWidget* screen, CredentialSubmission how);

// The message dialog's text when a refusal carries no message of its own.
inline const QString signInRefusedText = QStringLiteral("The sign-in was refused.");
