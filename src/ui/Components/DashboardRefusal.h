#pragma once

#include <QString>

class QWidget;

// True when a dashboard may be opened on address. Otherwise the merchant is told why in the
// message dialog "Error" above the screen of context, a diagnostic line names the address
// without its query (where link codes travel), and the caller stays where it is.
bool mayOpenDashboardOn(QWidget* context, const QString& address);
