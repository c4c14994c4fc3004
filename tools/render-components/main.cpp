// Renders the credential form block, an error toast, the busy overlay and the dialogs in
// a main window of the default size, one PNG each, into the folder given (docs/components
// when none is).

#include "core/AppServices.h"
#include "core/Controllers/TextControllers.h"
#include "ui/Components/AlertDialog.h"
#include "ui/Components/ContactDialog.h"
#include "ui/Components/Fonts.h"
#include "ui/Components/FormComponents.h"
#include "ui/Components/Loader.h"
#include "ui/Components/PrintingDialog.h"
#include "ui/Components/Toast.h"
#include "ui/Controllers/NavigationContol.h"
#include "ui/Controllers/PageStack.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTextStream>
#include <QThread>

namespace {
// Runs the event loop for about the given number of milliseconds, so timers, animations and
// repaints advance in real time between steps. processEvents returns early once the queue is
// empty, and the short sleep keeps the loop from spinning. The last pass can overrun the limit by
// a few milliseconds.
void settle(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

// Waits briefly so pending layout and paint events are handled, then writes the picture. A failed
// write is reported and returned as false, leaving the caller to go on with the next one.
bool save(QWidget* window, const QDir& folder, const QString& name) {
    settle(50);
    const auto path = folder.filePath(name + QStringLiteral(".png"));
    // grab() paints the widget and its children instead of copying the screen, so other windows on
    // the desktop stay out of the picture.
    const bool ok = window->grab().save(path);
    QTextStream(stdout) << (ok ? "wrote " : "could not write ") << path << Qt::endl;
    return ok;
}
} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    loadAppFonts();
    MainWindow::applyRootSettings();
    auto& settings = AppServices::instance().settings;
    // settings is a reference, so this replaces the shared settings in place, before the window is
    // built.
    settings = AppSettings::fromBuild();

    const QDir folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/components"));
    // mkpath also succeeds when the folder already exists, so a repeated run writes over the
    // earlier pictures.
    if (!QDir().mkpath(folder.path()))
        return 1;

    MainWindow window;
    window.resize(1280, 760);
    auto* block = formComponents().CredentialBlock(35, [] {});
    window.pages()->push(block);
    window.show();
    settle(300);
    // The window hands its focus to the first field; take it away to show the resting labels.
    if (auto* focused = QApplication::focusWidget())
        focused->clearFocus();
    settle(300);

    bool ok = save(&window, folder, QStringLiteral("credential-block"));

    TextControllers::merchantID().setText(QStringLiteral("M-100234"));
    TextControllers::merchantKey().setText(QStringLiteral("secret key"));
    TextControllers::contentKey().setText(QStringLiteral("content"));
    // last() needs a non-empty list, so the block must hold at least one QLineEdit.
    block->findChildren<QLineEdit*>().last()->setFocus();
    settle(300);
    // &= evaluates save() even when ok is already false, so one failed picture doesn't stop the
    // rest, yet the failure stays in ok until the exit code.
    ok &= save(&window, folder, QStringLiteral("credential-block-filled"));

    Toast::ToastError(QStringLiteral("Enter Mobile Number"), block);
    settle(1300);
    ok &= save(&window, folder, QStringLiteral("toast"));
    // With the 1300 ms above and the 50 ms in save(), the toast gets about 3.35 seconds before the
    // overlay is raised.
    settle(2000);

    Load::load(block);
    settle(400);
    ok &= save(&window, folder, QStringLiteral("busy-overlay"));
    Load::unload();

    auto* message =
        showMessageDialog(block, QStringLiteral("Message"), QStringLiteral("No Internet Connection"),
                          QStringLiteral("Dismiss"), false);
    settle(200);
    ok &= save(&window, folder, QStringLiteral("message-dialog"));
    window.pages()->pop(message);

    auto* error =
        new AlertDialog(QStringLiteral("Error"),
                        AlertDialog::contentText(QStringLiteral("Code: -3\nMessage: net::ERR_ABORTED")),
                        {{QStringLiteral("Continue"), {}, AlertButton::Style::Text}});
    // open() returns the route, and that is what pop() takes below, not the dialog itself.
    auto* errorRoute = AlertDialog::open(block, error, true);
    settle(200);
    ok &= save(&window, folder, QStringLiteral("error-dialog"));
    window.pages()->pop(errorRoute);

    auto* contact = showContactDialog(block, true);
    Toast::ToastError(QStringLiteral("Enter Merchant ID"), block);
    settle(1300);
    ok &= save(&window, folder, QStringLiteral("contact-dialog-with-toast"));
    window.pages()->pop(contact);
    settle(2500);

    // The dashboard's "Printing…": a receipt printer chosen, its own sizes after the rolls.
    const auto papers = [](const QString&) {
        // The printer name is ignored, so both printers offer these three papers.
        return QList<PaperOption>{{QStringLiteral("receipt-58"), QStringLiteral("Receipt 58 mm")},
                                  {QStringLiteral("receipt-80"), QStringLiteral("Receipt 80 mm")},
                                  {QStringLiteral("X80MMY297MM"), QStringLiteral("Roll 80 x 297 mm")}};
    };
    // The preselected printer and paper id match entries in the lists above. The empty callback
    // discards the choice.
    auto* printing = showPrintingDialog(
        block,
        new PrintingForm({QStringLiteral("Counter receipt printer"), QStringLiteral("Office laser")}, papers,
                         {QStringLiteral("Counter receipt printer"), QStringLiteral("receipt-80"), true}),
        [](const PrintingChoice&) {});
    settle(300);
    ok &= save(&window, folder, QStringLiteral("printing-dialog"));
    window.pages()->pop(printing);

    return ok ? 0 : 1;
}
