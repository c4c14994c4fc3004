/*
 * Keeps a per-user entry that starts the program at logon: a Run key value written through
 * runatlogon on Windows, a desktop entry file elsewhere. turnOn builds the command with
 * hiddenStartArgument, and startsHidden looks for that same argument when the program next starts.
 * Nothing is cached: isOn asks the registry or the file system on each call. Off Windows, the
 * command passes through execValue and desktopEntry before it reaches the file.
 */
#include "StartWithComputer.h"

#include "core/Diagnostics.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

#ifdef Q_OS_WIN
#include "core/platform/windows/RunAtLogon.h"
#endif

namespace startwithcomputer {

namespace {

#ifdef Q_OS_WIN
// isOn, turnOn and turnOff find the value by this name alone. After a rename, a value written
// under the former name would stay and still run at logon.
const std::u16string runValueName = u"MerchantDesk";

std::u16string toU16(const QString& text) {
    return text.toStdU16String();
}
#endif

QString programOrThis(const QString& program) {
    return program.isEmpty() ? QCoreApplication::applicationFilePath() : program;
}

// The characters that make an argument of Exec need quotes.
bool needsQuotes(const QString& argument) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // Unquoted, an empty argument would vanish between the spaces that join the parts.
    if (argument.isEmpty())
        return true;
    return std::any_of(argument.begin(), argument.end(), [](QChar c) { return reserved.contains(c); });
}

QString quoted(const QString& argument) {
    QString text;
    for (const QChar c : argument) {
        // These four keep a meaning inside double quotes, so each gets a backslash: a$b becomes
        // "a\$b".
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            text += u'\\';
        text += c;
    }
    return u'"' + text + u'"';
}

// Every value of a desktop entry is a string with its own escapes.
QString escapedValue(const QString& value) {
    QString text;
    for (const QChar c : value) {
        if (c == u'\\')
            text += QStringLiteral("\\\\");
        else if (c == u'\n')
            text += QStringLiteral("\\n");
        else if (c == u'\t')
            text += QStringLiteral("\\t");
        else if (c == u'\r')
            text += QStringLiteral("\\r");
        else
            text += c;
    }
    return text;
}

} // namespace

bool startsHidden(int argc, const char* const* argv) {
    // Only a whole, case-sensitive match counts.
    for (int i = 1; i < argc; ++i)
        if (argv[i] && QLatin1String(argv[i]) == hiddenStartArgument)
            return true;
    return false;
}

QString execValue(const QStringList& arguments) {
    QStringList parts;
    for (const auto& argument : arguments) {
        auto part = needsQuotes(argument) ? quoted(argument) : argument;
        // A percent sign would start a field code.
        part.replace(u'%', QStringLiteral("%%"));
        parts.append(part);
    }
    // Value escaping comes last, over the joined line, so that it also doubles the backslashes
    // quoted() added: $ becomes \$ there and \\$ here.
    return escapedValue(parts.join(u' '));
}

QString entryFile() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("autostart/merchant-desk.desktop"));
}

QByteArray desktopEntry(const QString& program) {
    const QStringList lines{
        QStringLiteral("[Desktop Entry]"),
        QStringLiteral("Type=Application"),
        QStringLiteral("Name=Merchant Desk"),
        QStringLiteral("Comment=Starts Merchant Desk in the background when you log in"),
        QStringLiteral("Exec=") + execValue({program, hiddenStartArgument}),
        QStringLiteral("Terminal=false"),
        QStringLiteral("X-GNOME-Autostart-enabled=true"),
    };
    return (lines.join(u'\n') + u'\n').toUtf8();
}

#ifdef Q_OS_WIN

bool isOn() {
    return runatlogon::read(runValueName).has_value();
}

bool turnOn(const QString& program) {
    // Qt paths use forward slashes; the command line gets Windows' backslashes.
    const auto command = runatlogon::commandLine(toU16(QDir::toNativeSeparators(programOrThis(program))),
                                                 toU16(hiddenStartArgument));
    if (const auto error = runatlogon::write(runValueName, command)) {
        diagnosticLine(QStringLiteral("Start with the computer could not be turned on: error %1").arg(error));
        return false;
    }
    return true;
}

bool turnOff() {
    if (const auto error = runatlogon::remove(runValueName)) {
        diagnosticLine(
            QStringLiteral("Start with the computer could not be turned off: error %1").arg(error));
        return false;
    }
    return true;
}

#else

bool isOn() {
    // Presence alone counts: the contents are not read, so an entry for another program path is
    // also on.
    return QFileInfo::exists(entryFile());
}

bool turnOn(const QString& program) {
    const auto file = entryFile();
    // QSaveFile needs the folder to exist. The result is not checked here, since a missing folder
    // makes open fail below.
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSaveFile out(file);
    const auto entry = desktopEntry(QFileInfo(programOrThis(program)).absoluteFilePath());
    // The bytes go to a temporary file that commit renames into place, so a failure at any of the
    // three steps leaves an older entry as it was.
    if (!out.open(QIODevice::WriteOnly) || out.write(entry) != entry.size() || !out.commit()) {
        diagnosticLine(
            QStringLiteral("Start with the computer could not be turned on: %1").arg(out.errorString()));
        return false;
    }
    return true;
}

bool turnOff() {
    QFile file(entryFile());
    // A file that is already gone counts as turned off.
    if (!file.exists() || file.remove())
        return true;
    diagnosticLine(
        QStringLiteral("Start with the computer could not be turned off: %1").arg(file.errorString()));
    return false;
}

#endif

} // namespace startwithcomputer
