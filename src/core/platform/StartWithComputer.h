#pragma once

#include <QString>
#include <QStringList>

// "Start with the computer": the user's own entry that starts the program when they log on,
// hidden in the tray. On Windows a value of the user's Run key (windows/RunAtLogon.h); elsewhere
// an autostart entry of the desktop (XDG_CONFIG_HOME/autostart/merchant-desk.desktop).
namespace startwithcomputer {

// The program's one command-line argument: start with the window hidden in the tray.
inline const QString hiddenStartArgument = QStringLiteral("--background");

// Whether the command line asks for the start in the background: hiddenStartArgument among
// the arguments after the program's name. Read before the engine's guard drops them.
bool startsHidden(int argc, const char* const* argv);

bool isOn();
// Writes the entry for program (this program when empty) started with hiddenStartArgument,
// replacing an older one; false, with a diagnostic line, when it could not be written.
bool turnOn(const QString& program = {});
// Removes the entry; false, with a diagnostic line, when it is still there.
bool turnOff();

// The autostart entry's file (not on Windows).
QString entryFile();
// The autostart entry for program, as a desktop entry file holds it.
QByteArray desktopEntry(const QString& program);
// The Exec key's value that runs these arguments: each quoted where it must be and escaped
// as the Desktop Entry Specification says, then escaped as any value of the file is.
QString execValue(const QStringList& arguments);

} // namespace startwithcomputer
