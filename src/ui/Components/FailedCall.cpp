#include "FailedCall.h"

#include "core/Diagnostics.h"
#include "ui/Components/Toast.h"

void showFailedCall(QWidget* context, const QString& operation, const Failure& failure) {
    Toast::ToastError(failure.reason == Failure::Reason::Interception ? interceptedCallText : failedCallText,
                      context);
    // The cause names what went wrong with the exchange, never what was sent.
    diagnosticLine(QStringLiteral("%1 failed: %2").arg(operation, failure.cause));
}
