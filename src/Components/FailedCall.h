#pragma once

#include "Controllers/Result.h"

class QWidget;

// How every screen reports a backend call that failed: the busy overlay goes, an error
// toast says so in plain words, and the cause goes to one diagnostic line.
void showFailedCall(QWidget* context, const QString& operation, const Failure& failure);

inline const QString failedCallText = QStringLiteral("Could not complete the request. Please try again.");
