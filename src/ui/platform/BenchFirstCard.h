#pragma once

// For the benchmark of a returning merchant's way to work: once the profiles screen has
// painted its cards, clicks the first card (a press and release on the grid, as a merchant
// does) and prints "dashboard-loaded <monotonic ns>" on stdout when that dashboard's page has
// finished loading. The clock is CLOCK_MONOTONIC, which a launcher reads before exec.
void openFirstCardOnceShown();
