/*
 * Calls each service's run in list order; an engaged optional carries the error text to print, an
 * empty one means success.
 */
#include "PlatformSetUp.h"

#include "Diagnostics.h"

void setUpPlatformServices(const QList<PlatformServiceSetUp>& services) {
    for (const auto& service : services) {
        if (const auto error = service.run()) {
            diagnosticLine(QStringLiteral("%1 could not be set up: %2. The application may not work as expected.")
                               .arg(service.name, *error));
        }
    }
}
