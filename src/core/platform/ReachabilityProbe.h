#pragma once

#include "core/AppSettings.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>

// Answers whether the internet can be reached now, by racing TCP connections to a few
// well-known targets. Each call probes afresh.
class ReachabilityProbe : public QObject {
    Q_OBJECT
public:
    explicit ReachabilityProbe(QList<ProbeTarget> targets, QObject* parent = nullptr);

    QCoro::Task<bool> hasInternet();

    void setConnectTimeout(std::chrono::milliseconds timeout) { m_connectTimeout = timeout; }
    const QList<ProbeTarget>& targets() const { return m_targets; }

private:
    QList<ProbeTarget> m_targets;
    std::chrono::milliseconds m_connectTimeout{10000};
};
