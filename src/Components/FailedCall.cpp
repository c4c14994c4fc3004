#include "FailedCall.h"

#include "Components/Toast.h"
#include "Diagnostics.h"

void showFailedCall(QWidget* context, const QString& operation, const Failure& failure) {
    Toast::ToastError(failedCallText, context);
    // The cause names what went wrong with the exchange, never what was sent.
    diagnosticLine(QStringLiteral("%1 failed: %2").arg(operation, failure.cause));
}
