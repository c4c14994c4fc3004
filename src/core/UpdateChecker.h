#pragma once

#include "UpdateFeed.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <optional>

// Asks the build's update feed now and then, and keeps the newest offer. Nothing installs
// without the merchant.
class UpdateChecker : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::hours interval{24};

    explicit UpdateChecker(QObject* parent = nullptr);

    // Checks feed at once and then every interval; an empty feed means no checks at all. Once:
    // later calls change nothing.
    void start(const QString& feed, const QString& currentVersion);
    const std::optional<updates::Offer>& offer() const { return m_offer; }
    // Checks at once, as the timer does.
    QCoro::Task<> checkNow();

signals:
    // Once per version offered.
    void updateOffered(const QString& version);

private:
    QTimer m_timer;
    QString m_feed;
    QString m_currentVersion;
    std::optional<updates::Offer> m_offer;
    bool m_checking = false;
};
