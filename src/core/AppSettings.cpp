/*
 * Turns the constants compiled into BuildSettings into the typed settings the application uses.
 * Lists arrive as one string separated by semicolons and are split here, with blank entries
 * dropped. Probe entries go through a parser that yields nothing for a malformed one, so one bad
 * entry does not cost the others.
 */
#include "AppSettings.h"

#include "BuildSettings.h"

#include <optional>

namespace {
constexpr quint16 defaultProbePort = 53;

// Brackets are tried first, since the colons inside them belong to the address. Without brackets,
// exactly one colon splits host from port; none or several make the whole entry the host.
std::optional<ProbeTarget> parseProbeTarget(QString entry) {
    entry = entry.trimmed();
    if (entry.isEmpty())
        return std::nullopt;
    if (entry.startsWith(u'[')) {
        const auto close = entry.indexOf(u']');
        if (close < 0)
            return std::nullopt;
        // For "[::1]:8053", close is 4, so the host is the 3 characters "::1" and rest is ":8053".
        ProbeTarget target{entry.mid(1, close - 1), defaultProbePort};
        const auto rest = entry.mid(close + 1);
        if (rest.isEmpty())
            return target;
        if (!rest.startsWith(u':'))
            return std::nullopt;
        bool ok = false;
        target.port = rest.mid(1).toUShort(&ok);
        return ok ? std::optional(target) : std::nullopt;
    }
    // More than one colon and no brackets: a bare IPv6 address.
    if (entry.count(u':') != 1)
        return ProbeTarget{entry, defaultProbePort};
    const auto colon = entry.indexOf(u':');
    bool ok = false;
    // toUShort refuses an empty port and one above 65535, so "host:" and "host:70000" are both
    // skipped.
    const auto port = entry.mid(colon + 1).toUShort(&ok);
    if (!ok)
        return std::nullopt;
    return ProbeTarget{entry.left(colon), port};
}
} // namespace

QList<ProbeTarget> AppSettings::parseProbeTargets(const QString& list) {
    QList<ProbeTarget> targets;
    for (const auto& entry : list.split(u';', Qt::SkipEmptyParts)) {
        if (auto target = parseProbeTarget(entry))
            targets.append(*target);
    }
    return targets;
}

AppSettings AppSettings::fromBuild() {
    AppSettings s;
    s.apiBaseUrl = QString::fromUtf8(BuildSettings::apiBaseUrl);
    s.dashboardBaseUrl = QString::fromUtf8(BuildSettings::dashboardBaseUrl);
    s.publicIpServiceUrl = QString::fromUtf8(BuildSettings::publicIpServiceUrl);
    s.reachabilityProbeAddresses =
        parseProbeTargets(QString::fromUtf8(BuildSettings::reachabilityProbeAddresses));
    s.supportEmail = QString::fromUtf8(BuildSettings::supportEmail);
    // The build constant carries a line break as a backslash and an n; it becomes a real one here.
    s.supportPhoneText = QString::fromUtf8(BuildSettings::supportPhoneText)
                             .replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    for (const auto& origin : QString::fromUtf8(BuildSettings::dashboardAllowedOrigins).split(u';'))
        if (!origin.trimmed().isEmpty())
            s.dashboardAllowedOrigins.append(origin.trimmed());
    s.engineFlagsFromEnvironment = BuildSettings::engineFlagsFromEnvironment;
    // Trimmed so that a value of blanks alone counts as empty, which turns the update checks off.
    s.updateFeedUrl = QString::fromUtf8(BuildSettings::updateFeedUrl).trimmed();
    s.updatePublicKey = QByteArray::fromBase64(QByteArray(BuildSettings::updatePublicKey).trimmed());
    return s;
}
