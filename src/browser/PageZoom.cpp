/*
 * Holds one zoom percentage and applies it to each view followed. Steps, resets and the wheel all
 * go through setPercent(), which updates the views, stores the level and flashes it. Call
 * keepFor() before follow(): it only reads the level and does not touch views already followed.
 */
#include "PageZoom.h"

#include "browser/DashboardPage.h"
#include "browser/WebProfiles.h"
#include "browser/pagetools/ZoomIndicator.h"
#include "browser/pagetools/ZoomSteps.h"

namespace {
const auto zoomPreference = QStringLiteral("zoomPercent");
}

PageZoom::PageZoom(WebProfiles& profiles, QObject* parent)
    : QObject(parent)
    , m_profiles(profiles) {}

void PageZoom::keepFor(const QString& storageKey) {
    m_storageKey = storageKey;
    bool isNumber = false;
    const int kept = m_profiles.preference(storageKey, zoomPreference).toInt(&isNumber);
    // A damaged setting is no reason to show every page at the smallest level.
    m_percent = isNumber ? zoomsteps::bounded(kept) : zoomsteps::actualSize;
}

void PageZoom::follow(DashboardView* view) {
    // Views destroyed since the last call have left null pointers behind.
    m_views.removeAll(nullptr);
    m_views.append(view);
    // The engine takes a factor: 125 percent becomes 1.25.
    view->page()->setZoomFactor(m_percent / 100.0);
    connect(view, &DashboardView::zoomWheel, this, [this, view](int steps) { step(steps, view); });
}

void PageZoom::stop() {
    for (const auto& view : std::as_const(m_views))
        if (view)
            disconnect(view, nullptr, this, nullptr);
    m_views.clear();
}

void PageZoom::step(int steps, QWidget* shownOver) {
    setPercent(zoomsteps::stepped(m_percent, steps), shownOver);
}

void PageZoom::reset(QWidget* shownOver) {
    setPercent(zoomsteps::actualSize, shownOver);
}

void PageZoom::setPercent(int percent, QWidget* shownOver) {
    // A reset at 100 percent therefore neither writes the preference nor flashes the indicator.
    if (percent == m_percent)
        return;
    m_percent = percent;
    const qreal factor = percent / 100.0;
    for (const auto& view : std::as_const(m_views))
        if (view)
            view->page()->setZoomFactor(factor);
    m_profiles.setPreference(m_storageKey, zoomPreference, percent);
    ZoomIndicator::flash(shownOver, percent);
}
