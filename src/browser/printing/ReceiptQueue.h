#pragma once

#include "webcontrol/WebControl.h"

#include <QList>
#include <QObject>
#include <QPageLayout>
#include <QPointer>
#include <QTimer>

#include <memory>

class DashboardView;
class QWebEnginePage;
class WebProfiles;

// Prints the receipts the pop-ups ask for (their window.print()) straight to the merchant's
// printer when the profile's choice says so, one job after another. The queue belongs to the
// dashboard's control, not to a pop-up: a pop-up that closes, even right after asking, does
// not cancel its job; its page is kept until its receipt is made.
class ReceiptQueue : public QObject {
    Q_OBJECT
public:
    explicit ReceiptQueue(WebProfiles& profiles, QObject* parent = nullptr);
    ~ReceiptQueue() override;

    // Takes the choice kept for the web profile of this storage key.
    void keepFor(const QString& storageKey);
    PrintingChoice choice() const;
    void setChoice(const PrintingChoice& choice);

    // A pop-up's page asked to print: straight to the printer when the choice says so; the
    // pop-up's preview otherwise, and when the printer is gone (with the reason).
    void printFromPopup(DashboardView* view);

    // How long a job may take from the page's measuring to the spooler's answer: a renderer
    // that stopped answering does not hold the queue.
    static constexpr int jobLimitMs = 60000;

    // Jobs waiting or under way.
    int pending() const { return int(m_jobs.size()); }

    // The page's width in millimetres and the height of its content laid out that wide, as
    // the receipt's paper: the printable area's margins around it.
    static QPageLayout stripLayout(qreal paperWidthMm, qreal contentHeightMm, const QMarginsF& marginsMm);

    // Drops every job and the pages it kept, now: the profile is going.
    void clear();

signals:
    // A receipt went to the spooler.
    void printed(const QString& printer);
    // A receipt could not be printed; the reason is in words for the merchant.
    void failed(const QString& reason);

private:
    struct Job;

    void runNext();
    void measure(Job& job);
    void makePdf(Job& job, qreal contentHeightMm, int attempt);
    void spool(Job& job, QByteArray pdf, QSizeF pageMm);
    void release(Job& job);
    void finish(const QString& failure);
    void fallBack(DashboardView* view, const QString& reason);

    WebProfiles& m_profiles;
    QString m_storageKey;
    QList<std::shared_ptr<Job>> m_jobs;
    bool m_running = false;
    QTimer m_deadline;
};
