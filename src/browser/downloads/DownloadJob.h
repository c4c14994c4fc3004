#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

class DashboardPage;
class QWebEngineDownloadRequest;
class QWidget;

// One download the merchant agreed to: the engine writes it under a partial name of ours
// beside the chosen file, which appears under its own name only once complete. A download
// cancelled, failed or dropped with its control leaves nothing behind; a file of the chosen
// name is replaced, as the save dialog's overwrite question agreed.
class DownloadJob : public QObject {
    Q_OBJECT
public:
    enum class State { Running, Completed, Cancelled, Failed };
    Q_ENUM(State)

    // Asks where to save the request's file (the save dialog, titled with the sending site
    // and starting in the Downloads folder with the server's file name made safe) and starts
    // it there; null, with the request refused, when the merchant cancelled or the download
    // is not theirs (DashboardPage::downloadRefusal), or its name hides its type. A file that
    // runs code is asked for only after a warning.
    static DownloadJob* start(QWebEngineDownloadRequest* request, DashboardPage* sender,
                              QWidget* dialogParent, QObject* parent = nullptr);
    // Where the save dialog starts for a file the server names so.
    static QString suggestedPath(const QString& serverFileName);
    ~DownloadJob() override;

    QString fileName() const;
    const QString& filePath() const { return m_filePath; }
    State state() const { return m_state; }
    qint64 receivedBytes() const;
    // -1 while unknown.
    qint64 totalBytes() const;
    // From the pace so far; nothing while it cannot be told.
    std::optional<std::chrono::seconds> timeLeft() const;
    // Why it failed, in a few words.
    const QString& failure() const { return m_failure; }

    void cancel();

    // A program, script, shortcut or the like: never opened from the app, only shown in its
    // folder.
    bool runsCode() const { return m_runsCode; }
    // The host:port of the site that sent it.
    const QString& senderHost() const { return m_senderHost; }

    // The engine's number for the download, the same when it starts it again.
    quint32 downloadId() const { return m_downloadId; }
    // The engine starts a download that broke off again by itself, asking for it anew: the
    // job goes on with the new request, under the same partial name. A finished job
    // refuses it.
    void resume(QWebEngineDownloadRequest* request);

signals:
    void changed();

private:
    DownloadJob(QWebEngineDownloadRequest* request, QString filePath, QObject* parent);
    void follow(QWebEngineDownloadRequest* request);
    void onStateChanged();
    void complete();
    void fail(const QString& why, const QString& enginesReason = {});
    void removePartialFiles() const;

    QPointer<QWebEngineDownloadRequest> m_request;
    QString m_filePath;
    QString m_partialPath;
    quint32 m_downloadId = 0;
    State m_state = State::Running;
    QString m_failure;
    qint64 m_lastReceived = 0;
    qint64 m_lastTotal = -1;
    QElapsedTimer m_clock;
    bool m_runsCode = false;
    QString m_senderHost;
    // Where it came from, without queries, for the system's mark of a downloaded file.
    QUrl m_pageAddress;
    QUrl m_fileAddress;
};

// True when the file's type runs code when opened.
bool fileRunsCode(const QString& fileName);
