#pragma once

#include "core/Controllers/Result.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>

#include <optional>

// The per-user store of named text entries: one JSON file of ours, readable by its owner
// only, loaded once on first use and read from memory afterwards. Writes and clears change
// memory at once and reach the disk afterwards, in the order issued, each time as an atomic
// replace of the file.
class KeyValueStore : public QObject {
    Q_OBJECT
public:
    explicit KeyValueStore(QString filePath, QObject* parent = nullptr);

    // Loads the file on the first call. A file that cannot be parsed is set aside and the
    // store starts empty; one that cannot be read fails this call and the next one tries again.
    QCoro::Task<Result<bool>> ensureLoaded();

    std::optional<QString> value(const QString& key) const;
    void setValue(const QString& key, const QString& value);
    void clear();

    // Waits until every change made so far has been written, and fails with the cause when
    // that write did not reach the disk.
    QCoro::Task<Result<bool>> written();

    // Damaged files set aside that are kept; older ones are deleted.
    static constexpr int keptDamagedCopies = 3;

    const QString& filePath() const { return m_filePath; }

signals:
    // Emitted after each attempt to bring the disk up to date with memory.
    void flushed(bool ok);

private:
    Result<bool> loadNow();
    Result<bool> setAsideDamaged();
    void deleteOldDamagedCopies();
    void changed();
    void flush();

    QString m_filePath;
    QHash<QString, QString> m_entries;
    bool m_loaded = false;
    bool m_flushScheduled = false;
    // Changes made in memory, the number of them that the last write covered, and why that
    // write failed.
    quint64 m_changes = 0;
    quint64 m_changesWritten = 0;
    std::optional<QString> m_writeError;
};
