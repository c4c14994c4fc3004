#pragma once

#include <QString>

#include <functional>

// Diagnostics are plain lines on standard output, and timestamped in the log file when one
// runs (DiagnosticLog.h). Never pass a credential or an address's query here.
void diagnosticLine(const QString& line);

// Tests capture the lines; an empty sink restores standard output.
void setDiagnosticSink(std::function<void(const QString&)> sink);
