#pragma once

#include <functional>

class QObject;
class QWidget;

// Runs work once widget, or a widget inside it, has drawn its first frame (its first paint,
// and the events queued behind it), so that what can wait does not hold up a screen. A widget
// already shown is asked for a frame, and the work follows that one. Once only; dropped when
// the widget goes first.
void runAfterFirstFrame(QWidget* widget, std::function<void()> work);

// Runs work the next time the event loop is about to wait: the frame under way has been
// flushed and every event that was waiting has been handled. Dropped when context goes first.
void runWhenIdle(QObject* context, std::function<void()> work);
