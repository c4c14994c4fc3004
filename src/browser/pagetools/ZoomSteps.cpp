/*
 * Clamps zoom percentages to the level table and walks along it by binary search, which relies on
 * the table being in ascending order.
 */
#include "ZoomSteps.h"

#include <algorithm>

namespace zoomsteps {

int bounded(int percent) {
    return std::clamp(percent, levels.front(), levels.back());
}

int stepped(int percent, int steps) {
    percent = bounded(percent);
    for (; steps > 0; --steps) {
        const auto next = std::upper_bound(levels.begin(), levels.end(), percent);
        if (next == levels.end())
            break;
        percent = *next;
    }
    for (; steps < 0; ++steps) {
        // From 105 the first level not below is 110, so one step down gives 100.
        const auto at = std::lower_bound(levels.begin(), levels.end(), percent);
        if (at == levels.begin())
            break;
        percent = *std::prev(at);
    }
    return percent;
}

} // namespace zoomsteps
