#pragma once

#include <QString>

// Addresses on the dashboard site, built from the dashboardBaseUrl setting.

// The sign-in page, where a dashboard opened for a profile starts.
QString dashboardSignInPage();

// A profile's sign-in address: the sign-in page with the link code as its query. The code
// is percent-encoded for a query component, so that its own "#", "%", spaces or line
// breaks cannot turn it into another address; a code that needs no encoding is kept as
// it is, byte for byte.
QString dashboardSignInAddress(const QString& linkCode);

// True when address is the sign-in page itself, whatever its query: the same scheme, host
// and port as the dashboard, and the sign-in path exactly, or with the one trailing slash a
// server may add. An address that only mentions the sign-in page (in another page's query,
// say) is not it.
bool isDashboardSignInPage(const QString& address);
