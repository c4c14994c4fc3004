#include "KeyValueStore.h"

#include "Diagnostics.h"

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
    // Kept beside the original for whoever wants to look at it; the app starts afresh.
    const auto asideName =
        m_filePath + QStringLiteral(".damaged-") + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
    if (!QFile::rename(m_filePath, asideName))
        return Failure{QStringLiteral("cannot set aside the damaged store %1").arg(m_filePath)};
    diagnosticLine(QStringLiteral("Key-value store: %1 could not be parsed; set aside as %2, starting empty")
                       .arg(m_filePath, asideName));
    m_entries.clear();
    m_loaded = true;
    return true;
}

std::optional<QString> KeyValueStore::value(const QString& key) const {
    const auto it = m_entries.constFind(key);
    if (it == m_entries.cend())
        return std::nullopt;
    return *it;
}

void KeyValueStore::setValue(const QString& key, const QString& value) {
    m_entries.insert(key, value);
    scheduleFlush();
}

void KeyValueStore::clear() {
    m_entries.clear();
    scheduleFlush();
}

void KeyValueStore::scheduleFlush() {
    // Several changes in one turn of the event loop reach the disk as one write.
    if (m_flushScheduled)
        return;
    m_flushScheduled = true;
    QTimer::singleShot(0, this, &KeyValueStore::flush);
}

void KeyValueStore::flush() {
    m_flushScheduled = false;
    QJsonObject object;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        object.insert(it.key(), it.value());

    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    QSaveFile file(m_filePath);
    const bool ok = file.open(QIODevice::WriteOnly) &&
                    file.write(QJsonDocument(object).toJson(QJsonDocument::Indented)) >= 0 && file.commit();
    if (!ok)
        diagnosticLine(QStringLiteral("Key-value store: could not write %1: %2").arg(m_filePath, file.errorString()));
    emit flushed(ok);
}
