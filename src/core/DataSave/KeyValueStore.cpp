#include "KeyValueStore.h"

#include "core/Diagnostics.h"

#include <QCoroSignal>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTimer>

namespace {

// Strict: the whole file must be one JSON object of texts, or it is damaged.
std::optional<QHash<QString, QString>> parseEntries(const QByteArray& bytes) {
    QJsonParseError error{};
    const auto document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    QHash<QString, QString> entries;
    const auto object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString())
            return std::nullopt;
        entries.insert(it.key(), it.value().toString());
    }
    return entries;
}

} // namespace

KeyValueStore::KeyValueStore(QString filePath, QObject* parent)
    : QObject(parent)
    , m_filePath(std::move(filePath)) {}

QCoro::Task<Result<bool>> KeyValueStore::ensureLoaded() {
    // Loading is a short local read done in one go, so callers that wait for it resume in
    // the order they asked: a Clear issued before a Save still runs first.
    co_return loadNow();
}

Result<bool> KeyValueStore::loadNow() {
    if (m_loaded)
        return true;
    QFile file(m_filePath);
    if (!file.exists()) {
        m_loaded = true;
        return true;
    }
    if (!file.open(QIODevice::ReadOnly))
        return Failure{QStringLiteral("cannot read %1: %2").arg(m_filePath, file.errorString())};
    const auto bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return Failure{QStringLiteral("cannot read %1: %2").arg(m_filePath, file.errorString())};
    file.close();

    if (auto entries = parseEntries(bytes)) {
        m_entries = std::move(*entries);
        m_loaded = true;
        return true;
    }
    if (const auto setAside = setAsideDamaged(); !setAside)
        return setAside;
    m_entries.clear();
    m_loaded = true;
    return true;
}

// Kept beside the original for whoever wants to look at it, the newest few only; the app
// starts afresh.
Result<bool> KeyValueStore::setAsideDamaged() {
    const auto stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
    const auto prefix = m_filePath + QStringLiteral(".damaged-") + stamp;
    auto asideName = prefix;
    // Several within one millisecond: each later one sorts after every earlier one, also once
    // the pruning below has freed an earlier name of the same millisecond.
    const QFileInfo file(prefix);
    const auto sameStamp = file.dir().entryList({file.fileName() + u'*'}, QDir::Files | QDir::Hidden);
    for (auto n = sameStamp.size() + 1; n > 1 && (asideName == prefix || QFileInfo::exists(asideName)); ++n)
        asideName = prefix + QStringLiteral("-%1").arg(n, 4, 10, QLatin1Char('0'));
    if (!QFile::rename(m_filePath, asideName))
        return Failure{QStringLiteral("cannot set aside the damaged store %1").arg(m_filePath)};
    QFile::setPermissions(asideName, QFile::ReadOwner | QFile::WriteOwner);
    diagnosticLine(QStringLiteral("Key-value store: %1 could not be parsed; set aside as %2, starting empty")
                       .arg(m_filePath, asideName));
    deleteOldDamagedCopies();
    return true;
}

void KeyValueStore::deleteOldDamagedCopies() {
    const QFileInfo file(m_filePath);
    const auto copies = file.dir().entryList({file.fileName() + QStringLiteral(".damaged-*")},
                                             QDir::Files | QDir::Hidden, QDir::Name);
    for (qsizetype i = 0; i < copies.size() - keptDamagedCopies; ++i) {
        if (!file.dir().remove(copies[i]))
            diagnosticLine(QStringLiteral("Key-value store: could not delete the old damaged copy %1")
                               .arg(file.dir().filePath(copies[i])));
    }
}

std::optional<QString> KeyValueStore::value(const QString& key) const {
    const auto it = m_entries.constFind(key);
    if (it == m_entries.cend())
        return std::nullopt;
    return *it;
}

void KeyValueStore::setValue(const QString& key, const QString& value) {
    m_entries.insert(key, value);
    changed();
}

void KeyValueStore::clear() {
    m_entries.clear();
    changed();
}

QCoro::Task<Result<bool>> KeyValueStore::written() {
    const auto wanted = m_changes;
    while (m_changesWritten < wanted)
        co_await qCoro(this, &KeyValueStore::flushed);
    // Every write is of the whole store: the last one stands for all changes before it.
    if (m_writeError)
        co_return Failure{*m_writeError};
    co_return true;
}

void KeyValueStore::changed() {
    ++m_changes;
    // Several changes in one turn of the event loop reach the disk as one write.
    if (m_flushScheduled)
        return;
    m_flushScheduled = true;
    QTimer::singleShot(0, this, &KeyValueStore::flush);
}

void KeyValueStore::flush() {
    m_flushScheduled = false;
    m_changesWritten = m_changes;
    QJsonObject object;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        object.insert(it.key(), it.value());

    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    QSaveFile file(m_filePath);
    // Owner-only before a byte is written, whatever the umask or an older file allowed: a new
    // file would take 0666 less the umask, a replaced one the old file's permissions.
    const bool ok = file.open(QIODevice::WriteOnly) &&
                    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) &&
                    file.write(QJsonDocument(object).toJson(QJsonDocument::Indented)) >= 0 && file.commit();
    if (ok) {
        m_writeError.reset();
    } else {
        m_writeError = QStringLiteral("could not write %1: %2").arg(m_filePath, file.errorString());
        diagnosticLine(QStringLiteral("Key-value store: ") + *m_writeError);
    }
    emit flushed(ok);
}
