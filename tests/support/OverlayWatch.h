#pragma once

#include "ui/Components/Loader.h"

#include <QChildEvent>
#include <QObject>
#include <QWidget>

// Counts busy overlays put on a stack, to tell one that was drawn from one that never was.
class OverlayWatch : public QObject {
public:
    explicit OverlayWatch(QWidget* stack) { stack->installEventFilter(this); }
    int inserted = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::ChildAdded &&
            qobject_cast<BusyOverlay*>(static_cast<QChildEvent*>(event)->child()))
            ++inserted;
        return false;
    }
};
