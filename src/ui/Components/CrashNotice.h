#pragma once

#include <QString>
#include <QStringList>

class QWidget;
class Route;

// The notice at the start after a crash: "Merchant Desk closed unexpectedly last time." with
// "Save report…" (the report and the log's last lines before the crash, to a file the merchant
// picks) and "Dismiss". Returns its route, or nothing when context is on no stack.
Route* showCrashNotice(QWidget* context, const QString& reportPath, const QStringList& logLines);

// What "Save report…" does; the text file written, or empty when cancelled or not written. A
// minidump is copied beside it, under the same name with .dmp.
QString saveCrashReport(QWidget* context, const QString& reportPath, const QStringList& logLines);
