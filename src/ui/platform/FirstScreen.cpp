#include "FirstScreen.h"

#include "ui/platform/AfterFirstFrame.h"

FirstScreen& FirstScreen::instance() {
    static auto* firstScreen = new FirstScreen;
    return *firstScreen;
}

void FirstScreen::shown(QWidget* screen) {
    auto& self = instance();
    if (self.m_told)
        return;
    self.m_told = true;
    runAfterFirstFrame(screen, [&self] {
        // Once the events that came with the frame (input, the reachability check's answers)
        // have been handled too.
        runWhenIdle(&self, [&self] {
            self.m_settled = true;
            emit self.settled();
        });
    });
}
