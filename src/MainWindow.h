#pragma once

#include <QWidget>

class PageStack;
class WindowManager;

// The application root: one window holding the navigation stack.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    PageStack* pages() const { return m_pages; }
    WindowManager* windowManager() const { return m_windowManager; }

    // Applies the root's settings to the application: locale, light theme.
    static void applyRootSettings();

    // Initialises window management, asks for the size limits and shows firstScreen.
    static MainWindow* start(QWidget* firstScreen);

private:
    PageStack* m_pages;
    WindowManager* m_windowManager;
};
