#pragma once

#include <functional>

class QWidget;

// Runs work once widget, or a widget inside it, has drawn its first frame (its first paint,
// and the events queued behind it), so that what can wait does not hold up a screen. Once
// only; dropped when the widget goes first.
void runAfterFirstFrame(QWidget* widget, std::function<void()> work);
