#include "PosixWindowsFacts.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QString>

#include <cerrno>
#include <climits>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace windowsfacts {

namespace {

constexpr ErrorCode fileNotFound = 2; // ERROR_FILE_NOT_FOUND, as the registry answers

ErrorCode lastErrno() {
    return errno != 0 ? static_cast<ErrorCode>(errno) : static_cast<ErrorCode>(EIO);
}

RegistryValue stringValue(const QString& text) {
    RegistryValue value{regSz, {}};
    for (const QChar unit : text) {
        value.data.push_back(static_cast<std::uint8_t>(unit.unicode() & 0xff));
        value.data.push_back(static_cast<std::uint8_t>(unit.unicode() >> 8));
    }
    value.data.push_back(0);
    value.data.push_back(0);
    return value;
}

QHash<QString, QString> osRelease() {
    QFile file(QStringLiteral("/etc/os-release"));
    if (!file.open(QIODevice::ReadOnly)) {
        file.setFileName(QStringLiteral("/usr/lib/os-release"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
    }
    QHash<QString, QString> fields;
    for (const auto& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        const auto equals = line.indexOf(u'=');
        if (equals <= 0 || line.startsWith(u'#'))
            continue;
        auto value = line.mid(equals + 1).trimmed();
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        fields.insert(line.left(equals).trimmed(), value);
    }
    return fields;
}

QString passwdFullName() {
    const passwd* entry = ::getpwuid(::geteuid());
    if (!entry || !entry->pw_gecos)
        return {};
    // The GECOS field begins with the full name; office and telephone follow after commas.
    return QString::fromUtf8(entry->pw_gecos).section(u',', 0, 0);
}

class MapKey : public RegistryKey {
public:
    explicit MapKey(QHash<QString, QString> values)
        : m_values(std::move(values)) {}

    Outcome<RegistryValue> readValue(const std::u16string& name) override {
        const auto it = m_values.constFind(QString::fromStdU16String(name));
        if (it == m_values.cend() || it->isNull())
            return {fileNotFound, {}};
        return {0, stringValue(*it)};
    }

private:
    QHash<QString, QString> m_values;
};

// SOFTWARE\Microsoft\Windows NT\CurrentVersion
std::unique_ptr<RegistryKey> currentVersionKey() {
    const auto release = osRelease();
    utsname kernel{};
    ::uname(&kernel);
    QHash<QString, QString> values;
    // The distribution's own name, e.g. Debian GNU/Linux 12 (bookworm).
    values.insert(QStringLiteral("ProductName"), release.value(QStringLiteral("PRETTY_NAME")));
    values.insert(QStringLiteral("DisplayVersion"), release.value(QStringLiteral("VERSION_ID")));
    values.insert(QStringLiteral("ReleaseId"), release.value(QStringLiteral("VERSION_CODENAME")));
    values.insert(QStringLiteral("RegisteredOwner"), passwdFullName());
    // The kernel stands in for the Windows build: its release, then its full build string.
    values.insert(QStringLiteral("BuildLab"), QString::fromUtf8(kernel.release));
    values.insert(QStringLiteral("BuildLabEx"),
                  QStringLiteral("%1 %2 %3")
                      .arg(QString::fromUtf8(kernel.release), QString::fromUtf8(kernel.version),
                           QString::fromUtf8(kernel.machine)));
    return std::make_unique<MapKey>(std::move(values));
}

// SOFTWARE\Microsoft\SQMClient, from systemd's per-installation identifier: no file, no
// key; a file that cannot be read, no value.
Outcome<std::unique_ptr<RegistryKey>> sqmClientKey(const QString& machineIdPath) {
    QFile file(machineIdPath);
    if (!file.exists())
        return {fileNotFound, nullptr};
    QHash<QString, QString> values;
    if (file.open(QIODevice::ReadOnly))
        values.insert(QStringLiteral("MachineId"), QString::fromLatin1(file.readAll()).trimmed());
    return {0, std::make_unique<MapKey>(std::move(values))};
}

} // namespace

PosixWindowsFacts::PosixWindowsFacts(std::string machineIdPath)
    : m_machineIdPath(std::move(machineIdPath)) {}

Outcome<std::unique_ptr<RegistryKey>> PosixWindowsFacts::openKey(const std::u16string& path) {
    if (path == u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion")
        return {0, currentVersionKey()};
    if (path == sqmClientKeyPath)
        return sqmClientKey(QFile::decodeName(m_machineIdPath.c_str()));
    return {fileNotFound, nullptr};
}

std::uint32_t PosixWindowsFacts::processorCount() {
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<std::uint32_t>(online) : 1;
}

OsVersion PosixWindowsFacts::rtlVersion() {
    // No OS build number here: the kernel's major and minor version, 6.1 giving 601. A
    // desktop system counts as a workstation.
    utsname kernel{};
    ::uname(&kernel);
    static const QRegularExpression majorMinor(QStringLiteral("^(\\d+)\\.(\\d+)"));
    const auto match = majorMinor.match(QString::fromUtf8(kernel.release));
    const auto build = match.hasMatch() ? match.captured(1).toUInt() * 100 + match.captured(2).toUInt() : 0u;
    return {build, 1};
}

Outcome<std::u16string> PosixWindowsFacts::computerName() {
    // The host name; it is fully qualified where the system is set up that way.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {lastErrno(), {}};
    return {0, QString::fromLocal8Bit(name).toStdU16String()};
}

Outcome<std::u16string> PosixWindowsFacts::userName() {
    // The login name of the effective user, from the user database.
    errno = 0;
    const passwd* entry = ::getpwuid(::geteuid());
    if (!entry)
        return {errno != 0 ? lastErrno() : static_cast<ErrorCode>(ENOENT), {}};
    return {0, QString::fromLocal8Bit(entry->pw_name).toStdU16String()};
}

} // namespace windowsfacts
