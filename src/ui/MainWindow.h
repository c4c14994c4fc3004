#pragma once

#include <QIcon>
#include <QWidget>

#include <functional>

class PageStack;
class WindowManager;

// The application root: one window holding the navigation stack.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    PageStack* pages() const { return m_pages; }
    WindowManager* windowManager() const { return m_windowManager; }

    // Applies the root's settings to the application: locale, light theme and, unless the
    // caller will call loadAppIconInBackground(), the window icon.
    enum class IconLoad { Now, Later };
    static void applyRootSettings(IconLoad iconLoad = IconLoad::Now);

    // Decoding the logo at seven sizes takes some 5 ms: the start-up has a thread do it after
    // the first frame, and the icon is set when it is ready.
    static void loadAppIconInBackground();

    // The logo at every size the title bar, the task bar and the window switcher ask for.
    static QIcon appIcon();

    // Initialises window management, asks for the size limits and shows firstScreen. With a
    // geometry file, the window opens where it was last time and remembers where it goes.
    // Hidden, it is made and placed but not shown (a start in the background).
    enum class Visibility { Shown, Hidden };
    static MainWindow* start(QWidget* firstScreen, const QString& geometryFile = {},
                             Visibility visibility = Visibility::Shown);

    // Asked when the window is about to close: true when it has hidden the window instead (the
    // app keeps running in the background). An empty handler lets every close through.
    void setCloseHandler(std::function<bool()> hideInstead) { m_hideInstead = std::move(hideInstead); }

public slots:
    // Shows the window above the others and gives it the focus, restored if minimised;
    // maximised or full screen stay as they were.
    void bringToFront();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<bool()> m_hideInstead;
    PageStack* m_pages;
    WindowManager* m_windowManager;
};
