#pragma once

#include <QObject>

#include <functional>

// Runs work once the application has drawn its first frame (the first paint of any widget,
// and the events queued behind it), so that what can wait does not hold up the first screen.
// Once only; dropped when context goes first.
void runAfterFirstFrame(QObject* context, std::function<void()> work);
