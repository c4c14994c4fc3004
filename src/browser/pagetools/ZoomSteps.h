#pragma once

#include <array>

// The page's zoom levels in percent, the steps the merchant's keys and Ctrl+wheel go by.
namespace zoomsteps {

inline constexpr std::array<int, 17> levels{25,  33,  50,  67,  75,  80,  90,  100, 110,
                                            125, 150, 175, 200, 250, 300, 400, 500};
inline constexpr int actualSize = 100;

// Within the smallest and the largest level; a kept level that is not a number of
// ours is clamped on the way in.
int bounded(int percent);
// The level steps away from percent, towards larger levels when steps is positive. From a
// level between two steps, the first step goes to the neighbouring one. Stays at the ends.
int stepped(int percent, int steps);

} // namespace zoomsteps
