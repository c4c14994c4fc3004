/*
 * Decides whether the dashboard may open on an address: a refusal from firstAddressRefusal goes to
 * the diagnostics and into a dialog before the caller gets false.
 */
#include "DashboardRefusal.h"

#include "Components/AlertDialog.h"
#include "Diagnostics.h"
#include "platform/NavigationRules.h"

bool mayOpenDashboardOn(QWidget* context, const QString& address) {
    const auto refusal = firstAddressRefusal(address);
    if (!refusal)
        return true;
    diagnosticLine(QStringLiteral("The dashboard was not opened on %1: %2")
                       .arg(addressForDiagnostics(address), *refusal));
    showMessageDialog(context, QStringLiteral("Error"), *refusal, QStringLiteral("Dismiss"), false);
    return false;
}
