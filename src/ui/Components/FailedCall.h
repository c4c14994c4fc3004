#pragma once

#include "core/Controllers/Result.h"

class QWidget;

// How every screen reports a backend call that failed: an error toast says so in plain
// words, and the cause goes to one diagnostic line. The busy overlay is its holder's to
// take away: a failed list load must not take down a removal's overlay.
void showFailedCall(QWidget* context, const QString& operation, const Failure& failure);

inline const QString failedCallText = QStringLiteral("Could not complete the request. Please try again.");
// A certificate on the way was not the service's: a network's sign-in page or a filter.
inline const QString interceptedCallText = QStringLiteral(
    "This network is stopping the connection to the service. Sign in to the network or ask whoever runs it.");
