#pragma once

#include <QString>

#include <optional>

// Addresses on the dashboard site, built from the dashboardBaseUrl setting. The sign-in
// address's form lives here alone: it is built and recognised by these functions.

// The sign-in page, where a dashboard opened for a profile starts.
QString dashboardSignInPage();

// A profile's sign-in address: the sign-in page with the link code as its query. The code
// is percent-encoded for a query component, so that its own "#", "%", "&", "+", spaces or
// line breaks cannot turn it into another address or another code; a code that needs no
// encoding is kept as it is, byte for byte.
QString dashboardSignInAddress(const QString& linkCode);

// True when address is the sign-in page itself, whatever its query: the same scheme, host
// (in any case) and port (the default one written out or not) as the dashboard, and the
// sign-in path exactly, or with a trailing slash. An address that only mentions the sign-in
// page (in another page's query, say) is not it.
bool isDashboardSignInPage(const QString& address);

// The link code of a sign-in address, nothing when address is not the sign-in page. The code
// is the query's first part, up to any further parameter, decoded ("+" is a space); a
// fragment is no part of it. So every way of writing one profile's sign-in address gives
// its one code.
std::optional<QString> signInLinkCode(const QString& address);
