/*
 * Shows downloads as rows in a strip that hides itself when it has none. Each row takes ownership
 * of its job and redraws from the job's state on every change signal, so rows keep no copy of the
 * progress and a click on Cancel shows only once the job reports it. The strip keeps no list
 * either: the layout holds the rows, and whatever counts or clears them walks it. Deleting a row
 * therefore ends its job too.
 */
#include "DownloadsStrip.h"

#include "browser/downloads/DownloadJob.h"
#include "browser/downloads/SystemOpener.h"
#include "theme/Theme.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Units step by 1024 but carry the familiar names, so 1572864 bytes read as 1.5 MB, with the
// decimal sign of the user's locale.
QString sizeText(qint64 bytes) {
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

// Minutes round to the nearest, so 100 s gives (100 + 30) / 60 = 2 min. From an hour on the odd
// seconds are dropped: 5430 s is 1 h and 1830 / 60 = 30 min.
QString durationText(std::chrono::seconds left) {
    const auto seconds = left.count();
    if (seconds < 60)
        return QStringLiteral("%1 s left").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1 min left").arg((seconds + 30) / 60);
    return QStringLiteral("%1 h %2 min left").arg(seconds / 3600).arg(seconds % 3600 / 60);
}

QPushButton* rowButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setAccessibleName(text);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setStyleSheet(theme::textButtonStyle() + theme::focusRingStyle());
    return button;
}

} // namespace

// A total of 0 is a known size and is shown; only a negative one, the job's mark for unknown,
// leaves the received bytes alone.
QString downloadProgressText(qint64 received, qint64 total, std::optional<std::chrono::seconds> left) {
    auto text =
        total >= 0 ? QStringLiteral("%1 of %2").arg(sizeText(received), sizeText(total)) : sizeText(received);
    if (left)
        text += QStringLiteral(", ") + durationText(*left);
    return text;
}

DownloadRow::DownloadRow(DownloadJob* job, QWidget* parent)
    : QWidget(parent)
    , m_job(job) {
    // Makes the job a child of the row, whatever parent it had, so that clearing the row frees it.
    job->setParent(this);
    setObjectName(QStringLiteral("downloadRow"));
    setAccessibleName(QStringLiteral("Download %1").arg(job->fileName()));
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(12, 2, 4, 2);
    line->setSpacing(12);

    m_name = new QLabel(job->fileName(), this);
    m_name->setFont(theme::pixelFont(13, true));
    // File names come from the server: without this the label would guess the format and could
    // render markup in a name instead of showing it.
    m_name->setTextFormat(Qt::PlainText);
    m_name->setMinimumWidth(120);
    m_name->setMaximumWidth(320);
    m_name->setToolTip(theme::plainToolTip(job->filePath()));
    m_progress = new QProgressBar(this);
    m_progress->setAccessibleName(QStringLiteral("Progress of %1").arg(job->fileName()));
    m_progress->setTextVisible(false);
    m_progress->setFixedWidth(160);
    m_progress->setStyleSheet(
        QStringLiteral("QProgressBar { background: %1; border: none; border-radius: %3px; height: 6px; }"
                       "QProgressBar::chunk { background: %2; border-radius: %3px; }")
            .arg(theme::fieldPanel.name(), theme::accent.name(), QString::number(theme::barRadius)));
    m_status = new QLabel(this);
    m_status->setFont(theme::pixelFont(12));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setStyleSheet(QStringLiteral("color: %1;").arg(theme::mutedText.name()));
    m_cancel = rowButton(QStringLiteral("Cancel"), this);
    m_open = rowButton(QStringLiteral("Open"), this);
    m_showInFolder = rowButton(QStringLiteral("Show in folder"), this);

    line->addWidget(m_name);
    line->addWidget(m_progress);
    line->addWidget(m_status, 1);
    line->addWidget(m_cancel);
    line->addWidget(m_open);
    line->addWidget(m_showInFolder);

    connect(m_cancel, &QPushButton::clicked, job, &DownloadJob::cancel);
    // The type is checked again at the click, so that opening a file that runs code does not
    // depend on the button being hidden. fromLocalFile keeps characters such as # or % in a name
    // as part of the path.
    connect(m_open, &QPushButton::clicked, this, [this] {
        if (!m_job->runsCode())
            openWithSystem(QUrl::fromLocalFile(m_job->filePath()));
    });
    // The folder, not the file selected in it: no portable way to select it.
    connect(m_showInFolder, &QPushButton::clicked, this,
            [this] { openWithSystem(QUrl::fromLocalFile(QFileInfo(m_job->filePath()).absolutePath())); });
    connect(job, &DownloadJob::changed, this, &DownloadRow::refresh);
    // Needs all the widgets above: it sets the first texts and hides the buttons that do not fit
    // the state.
    refresh();
}

bool DownloadRow::isFinished() const {
    return m_job->state() != DownloadJob::State::Running;
}

void DownloadRow::refresh() {
    using State = DownloadJob::State;
    const auto state = m_job->state();
    const auto received = m_job->receivedBytes();
    const auto total = m_job->totalBytes();
    // Without a size the bar shows it is busy.
    constexpr int steps = 1000;
    // A range of 0 to 0 is Qt's busy indicator. A finished job gets the real range even without a
    // size, or the full value set for Completed would not fit.
    m_progress->setRange(0, total > 0 || state != State::Running ? steps : 0);
    // Counts in thousandths because the bar takes int, which bytes of a large file would overflow:
    // 512 of 2048 bytes gives 512 * 1000 / 2048 = 250. The minimum covers a server that sends more
    // than it announced, and the check on total avoids dividing by zero.
    if (total > 0)
        m_progress->setValue(int(std::min<qint64>(steps, received * steps / total)));
    switch (state) {
    case State::Running:
        m_status->setText(downloadProgressText(received, total, m_job->timeLeft()));
        break;
    case State::Completed:
        m_progress->setValue(steps);
        m_status->setText(QStringLiteral("Done, %1").arg(sizeText(received)));
        break;
    case State::Cancelled:
        m_status->setText(QStringLiteral("Cancelled"));
        break;
    case State::Failed:
        m_status->setText(QStringLiteral("Failed: %1").arg(m_job->failure()));
        break;
    }
    m_progress->setVisible(state == State::Running || state == State::Completed);
    m_cancel->setVisible(state == State::Running);
    m_open->setVisible(state == State::Completed && !m_job->runsCode());
    m_showInFolder->setVisible(state == State::Completed);
    m_status->setAccessibleName(m_status->text());
    // The job may signal further changes after its end; the exchange lets finished out for the
    // first of them alone. It stays the last step, after the widgets show the final state.
    if (state != State::Running && !std::exchange(m_finishReported, true))
        emit finished();
}

DownloadsStrip::DownloadsStrip(QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("downloadsStrip"));
    setAccessibleName(QStringLiteral("Downloads"));
    setStyleSheet(QStringLiteral("#downloadsStrip { background: %1; border-bottom: 1px solid %2; }")
                      .arg(theme::surface.name(), theme::fieldPanel.name()));
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 4, 8, 4);
    line->setSpacing(4);
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(0);
    line->addLayout(m_rows, 1);
    m_close = rowButton(QStringLiteral("Close downloads"), this);
    m_close->setToolTip(QStringLiteral("Clear the finished downloads"));
    line->addWidget(m_close, 0, Qt::AlignTop);
    connect(m_close, &QPushButton::clicked, this, &DownloadsStrip::clearFinished);
    hide();
}

DownloadRow* DownloadsStrip::addDownload(DownloadJob* job) {
    auto* row = new DownloadRow(job, this);
    m_rows->addWidget(row);
    // A child created after its parent is on screen starts hidden, as happens from the second
    // download on.
    row->show();
    updateVisibility();
    return row;
}

// Builds a new list in layout order, oldest first, so callers may remove rows while going through
// it.
QList<DownloadRow*> DownloadsStrip::rows() const {
    QList<DownloadRow*> rows;
    for (int i = 0; i < m_rows->count(); ++i)
        if (auto* row = qobject_cast<DownloadRow*>(m_rows->itemAt(i)->widget()))
            rows.append(row);
    return rows;
}

// Rows are deleted at once, together with their jobs, so this must not be called directly from a
// signal of a row or its job. Running downloads keep their rows.
void DownloadsStrip::clearFinished() {
    for (auto* row : rows()) {
        if (row->isFinished()) {
            m_rows->removeWidget(row);
            delete row;
        }
    }
    updateVisibility();
}

void DownloadsStrip::updateVisibility() {
    setVisible(!rows().isEmpty());
}
