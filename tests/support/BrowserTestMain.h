#pragma once

#include "ui/MainWindow.h"
#include "ui/platform/EngineProcess.h"
#include "webcontrol/WebControl.h"

#include <QApplication>
#include <QTest>

// The main() of a test program that runs the real browser engine: its process settings and
// the shared OpenGL context must be in place before the application exists.
#define MD_BROWSER_TEST_MAIN(TestObject)                                                                     \
    int main(int argc, char* argv[]) {                                                                       \
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);                                          \
        configureWebEngineProcess();                                                                         \
        QApplication app(argc, argv);                                                                        \
        MainWindow::applyRootSettings();                                                                     \
        TestObject test;                                                                                     \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&test, argc, argv);                                                              \
    }
