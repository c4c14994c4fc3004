#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QAction;
class QMenu;
class QWidget;
class Route;

// "About Merchant Desk": the versions, the operating system and where the data lives, with
// "Save support report…". Returns its route, or nothing when context is on no stack.
Route* showAboutDialog(QWidget* context);

// Adds "About Merchant Desk" to menu; it opens the dialog over context's screen.
QAction* addAboutEntry(QMenu* menu, QWidget* context);

// Asks where (through the save seam) and writes the support report there. The file written;
// empty when the merchant cancelled or it could not be written (a toast then says so).
QString saveSupportReport(QWidget* context);

// Writes a text to a file the merchant picks, suggested under fileName in their documents;
// textFor makes it for the path chosen. The path written, or empty as above.
QString saveTextReport(QWidget* context, const QString& title, const QString& fileName,
                       const std::function<QByteArray(const QString& path)>& textFor);
