#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

struct AppSettings;

// Where the dashboard's browser may take the merchant: the dashboard's own origin (the
// scheme, host and port of its base address) and the origins the build allows besides it.
// Only http and https count, and http only when the dashboard itself is on http (the demo
// and the tests): a build for merchants keeps every page it shows on https.
class NavigationRules {
public:
    // Allows nothing.
    NavigationRules() = default;
    // Entries of allowedOrigins that are not an http(s) origin are left out.
    NavigationRules(const QString& dashboardBaseUrl, const QStringList& allowedOrigins);
    static NavigationRules fromSettings(const AppSettings& settings);
    // From the settings that main or the test has published.
    static NavigationRules current();

    bool allows(const QUrl& address) const;
    // Why the address may not be the first one a dashboard opens, in a few words for the
    // merchant; nothing when it may.
    std::optional<QString> refusalOf(const QString& address) const;

private:
    struct Origin {
        QString scheme;
        QString host;
        int port = -1;
        friend bool operator==(const Origin&, const Origin&) = default;
    };
    static std::optional<Origin> originOf(const QUrl& address);

    QList<Origin> m_origins;
    bool m_plainHttp = false;
};

// Why a dashboard may not be opened on the address (the login reply's link, a profile's
// sign-in address), or nothing. The screens call it before opening the dashboard.
std::optional<QString> firstAddressRefusal(const QString& address);

// The address as a diagnostic line may show it: without its query and fragment, where link
// codes travel, and without user information; only the scheme of an address that has no
// host (data:, javascript:, file:), whose rest may be anything.
QString addressForDiagnostics(const QUrl& address);
QString addressForDiagnostics(const QString& address);
