/*
 * Asks firstAddressRefusal for a reason not to open the dashboard on an address: with none the
 * caller goes on, otherwise the reason is logged and shown.
 */
#include "DashboardRefusal.h"

#include "core/Diagnostics.h"
#include "core/platform/NavigationRules.h"
#include "ui/Components/AlertDialog.h"

bool mayOpenDashboardOn(QWidget* context, const QString& address) {
    const auto refusal = firstAddressRefusal(address);
    if (!refusal)
        return true;
    diagnosticLine(QStringLiteral("The dashboard was not opened on %1: %2")
                       .arg(addressForDiagnostics(address), *refusal));
    showMessageDialog(context, QStringLiteral("Error"), *refusal, QStringLiteral("Dismiss"), false);
    return false;
}
