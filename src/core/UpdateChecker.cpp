/*
 * Runs one update check at start and one per timer tick, and remembers the last offer a check
 * returned. start() stores the feed and version that checkNow() passes to updates::check(). A
 * failed check, or one that finds nothing newer, leaves the earlier offer in place.
 */
#include "UpdateChecker.h"

#include <QPointer>

UpdateChecker::UpdateChecker(QObject* parent)
    : QObject(parent) {
    m_timer.setInterval(interval);
    connect(&m_timer, &QTimer::timeout, this, [this] { checkNow(); });
}

void UpdateChecker::start(const QString& feed, const QString& currentVersion) {
    if (m_timer.isActive())
        return;
    m_feed = feed;
    m_currentVersion = currentVersion;
    if (m_feed.isEmpty())
        return;
    m_timer.start();
    checkNow();
}

QCoro::Task<> UpdateChecker::checkNow() {
    // A check that takes longer than the interval is not doubled up.
    if (m_checking)
        co_return;
    m_checking = true;
    // The object may be destroyed while the check is awaited, so no member is touched afterwards
    // until this pointer has been tested.
    QPointer<UpdateChecker> self = this;
    const auto result = co_await updates::check(QUrl(m_feed), m_currentVersion);
    if (!self)
        co_return;
    // Cleared before the result is looked at, so that a failed check does not block the next one.
    m_checking = false;
    if (!result || !result->has_value())
        co_return;
    // Only a changed version string is announced. The same version with a new address or hash
    // still replaces the stored offer, but silently.
    const bool news = !m_offer || m_offer->version != (*result)->version;
    m_offer = **result;
    if (news)
        emit updateOffered(m_offer->version);
}
