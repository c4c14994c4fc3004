#pragma once

#include <functional>

class ProfileGrid;
class QWidget;

// For the benchmark of a returning merchant's way to work: once the profiles screen has
// painted its cards, clicks the first card (a press and release on the grid, as a merchant
// does) and prints "dashboard-loaded <monotonic ns>" on stdout when that dashboard's page has
// finished loading. The clock is CLOCK_MONOTONIC, which a launcher reads before exec.
void openFirstCardOnceShown();

// Calls done once the dashboard in window, there now or made soon, has finished its first
// navigation.
void whenDashboardLoaded(QWidget* window, std::function<void()> done);
// A merchant's click, press and release, on the middle of the left half of card row.
void clickCard(ProfileGrid* grid, int row);
