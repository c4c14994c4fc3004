#pragma once

#include <QString>

#include <functional>

// Diagnostics are plain lines on standard output. Never pass a credential here.
void diagnosticLine(const QString& line);

// Tests capture the lines; an empty sink restores standard output.
void setDiagnosticSink(std::function<void(const QString&)> sink);
