#pragma once

#include <QStringList>

// For start-up measurements: prints "frame <class> <monotonic ns>" on stdout once per
// named widget class, on the first paint of a widget of that class or inside one. The
// clock is CLOCK_MONOTONIC, so a launcher can subtract its own reading taken before exec.
void markFirstFrames(const QStringList& classNames);
