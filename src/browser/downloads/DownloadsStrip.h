#pragma once

#include <QFrame>
#include <QList>
#include <QPointer>

#include <chrono>
#include <optional>

class DownloadJob;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

// One download in the strip: its name, a progress bar with the bytes and the time left,
// Cancel while it runs, Open and Show in folder once it is saved.
class DownloadRow : public QWidget {
    Q_OBJECT
public:
    // Shows the job, which it owns.
    explicit DownloadRow(DownloadJob* job, QWidget* parent = nullptr);

    DownloadJob* job() const { return m_job; }
    bool isFinished() const;

    QLabel* nameLabel() const { return m_name; }
    QLabel* statusLabel() const { return m_status; }
    QProgressBar* progressBar() const { return m_progress; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* openButton() const { return m_open; }
    QPushButton* showInFolderButton() const { return m_showInFolder; }

signals:
    void finished();

private:
    void refresh();

    DownloadJob* m_job;
    QLabel* m_name;
    QLabel* m_status;
    QProgressBar* m_progress;
    QPushButton* m_cancel;
    QPushButton* m_open;
    QPushButton* m_showInFolder;
    bool m_finishReported = false;
};

// The bar of downloads under the dashboard's toolbar, a row per download, newest last. It
// shows while it has rows; its close button clears the finished ones.
class DownloadsStrip : public QFrame {
    Q_OBJECT
public:
    explicit DownloadsStrip(QWidget* parent = nullptr);

    // Adds the job's row (the strip owns both) and shows the strip.
    DownloadRow* addDownload(DownloadJob* job);
    QList<DownloadRow*> rows() const;
    QPushButton* closeButton() const { return m_close; }

    // What the close button does.
    void clearFinished();

private:
    void updateVisibility();

    QVBoxLayout* m_rows;
    QPushButton* m_close;
};

// "1.5 MB of 3.0 MB, 4 s left": what a row says of a download under way.
QString downloadProgressText(qint64 received, qint64 total, std::optional<std::chrono::seconds> left);
