#include "DiagnosticLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cstdio>
#include <memory>
#include <mutex>

namespace diagnosticlog {
namespace {

constexpr auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

struct Log {
    std::mutex mutex;
    QString folder;
    Limits limits;
    std::unique_ptr<QFile> file;
    qint64 size = 0;
};

Log& log() {
    static Log current;
    return current;
}

QString rotatedName(int index) {
    return index == 0 ? QString::fromLatin1(currentFileName)
                      : QStringLiteral("merchant-desk.%1.log").arg(index);
}

void reportFailure(const QString& text) {
    const auto bytes = text.toUtf8();
    std::fprintf(stdout, "%s\n", bytes.constData());
    std::fflush(stdout);
}

// Called with the mutex held.
bool openCurrent(Log& state) {
    auto file = std::make_unique<QFile>(QDir(state.folder).filePath(rotatedName(0)));
    // Unbuffered: each line is one write() of its own, so that it is on disk when the program
    // crashes or is killed a moment later.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered, ownerOnly)) {
        reportFailure(QStringLiteral("The log file could not be opened: %1").arg(file->errorString()));
        return false;
    }
    // A file made by an older version, or restored from a backup, may be readable by others.
    file->setPermissions(ownerOnly);
    state.size = file->size();
    state.file = std::move(file);
    return true;
}

void rotate(Log& state) {
    state.file.reset();
    const QDir dir(state.folder);
    QFile::remove(dir.filePath(rotatedName(state.limits.keptFiles - 1)));
    for (int index = state.limits.keptFiles - 2; index >= 0; --index)
        QFile::rename(dir.filePath(rotatedName(index)), dir.filePath(rotatedName(index + 1)));
    openCurrent(state);
}

QByteArray stamped(const QString& line) {
    // A line's own line breaks are indented, so that every line of the file that starts
    // with a timestamp starts a diagnostic line.
    QString text = line;
    text.replace(QLatin1Char('\n'), QStringLiteral("\n    "));
    return (QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) + QLatin1Char(' ') + text +
            QLatin1Char('\n'))
        .toUtf8();
}

} // namespace

QString defaultFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        .filePath(QStringLiteral("logs"));
}

bool start(const QString& folder, Limits limits) {
    auto& state = log();
    const std::lock_guard lock(state.mutex);
    state.file.reset();
    state.folder.clear();
    if (!QDir().mkpath(folder)) {
        reportFailure(QStringLiteral("The log folder could not be made"));
        return false;
    }
    QFile::setPermissions(folder, ownerOnly | QFileDevice::ExeOwner);
    state.folder = folder;
    state.limits = {qMax<qint64>(limits.maxFileBytes, 1024), qMax(limits.keptFiles, 1)};
    if (!openCurrent(state)) {
        state.folder.clear();
        return false;
    }
    return true;
}

void stop() {
    auto& state = log();
    const std::lock_guard lock(state.mutex);
    state.file.reset();
    state.folder.clear();
}

QString folder() {
    auto& state = log();
    const std::lock_guard lock(state.mutex);
    return state.folder;
}

void append(const QString& line) {
    auto& state = log();
    const std::lock_guard lock(state.mutex);
    if (!state.file)
        return;
    const auto bytes = stamped(line);
    if (state.size > 0 && state.size + bytes.size() > state.limits.maxFileBytes) {
        rotate(state);
        if (!state.file)
            return;
    }
    if (state.file->write(bytes) == bytes.size())
        state.size += bytes.size();
}

QStringList lastLines(const QString& folder, int count) {
    QStringList lines;
    const QDir dir(folder);
    // Newest file first; stop as soon as enough lines are in.
    for (int index = 0; lines.size() < count; ++index) {
        QFile file(dir.filePath(rotatedName(index)));
        if (!file.exists())
            break;
        if (!file.open(QIODevice::ReadOnly))
            continue;
        auto fileLines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        if (!fileLines.isEmpty() && fileLines.constLast().isEmpty())
            fileLines.removeLast();
        lines = fileLines + lines;
    }
    if (lines.size() > count)
        lines = lines.mid(lines.size() - count);
    return lines;
}

} // namespace diagnosticlog
