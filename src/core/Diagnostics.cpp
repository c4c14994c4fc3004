#include "Diagnostics.h"

#include "DiagnosticLog.h"

#include <cstdio>

namespace {
std::function<void(const QString&)>& sink() {
    static std::function<void(const QString&)> current;
    return current;
}
} // namespace

void setDiagnosticSink(std::function<void(const QString&)> newSink) {
    sink() = std::move(newSink);
}

void diagnosticLine(const QString& line) {
    diagnosticlog::append(line);
    if (sink()) {
        sink()(line);
        return;
    }
    const auto bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    // Lines must reach a pipe at once, also when the process is killed later.
    std::fflush(stdout);
}
