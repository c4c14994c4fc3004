// The browser floor: a bare QWebEngineView in a window of the application's size.
//
//   md-bench-bare-web load URL       loads URL; "ready" once loaded
//   md-bench-bare-web start URL      loads URL at once; "loaded <monotonic ns>" once loaded
//   md-bench-bare-web open URL       waits for "go" on stdin, then loads URL in a new bare
//                                    view; "opened <ns>" once loaded
//   md-bench-bare-web signin API     waits for "go" on stdin, then posts the same sign-in
//                                    request to API and loads the link of the reply;
//                                    "signed-in <ns>" once loaded
//   md-bench-bare-web counter SITE   a day at the counter (bench::runCounter) on SITE's
//                                    dashboards /desktoplogin?lc-bench-1 to -20: each in a new
//                                    bare view on a profile of its own (made on first use, kept,
//                                    on disk), the view before it deleted; the page's pop-ups
//                                    in new top-level bare views
// With MD_BENCH_PROFILE_AT_START set, the engine's default profile is made as soon as the
// window is up, as a careful developer would: the engine's browser side starts before "go".
#include "BenchSupport.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <memory>

namespace {

// A bare view whose page's window.open opens a new top-level bare view on the same profile,
// gone when closed.
class PopupOpeningView : public QWebEngineView {
public:
    explicit PopupOpeningView(QWebEngineProfile* profile) { setPage(new QWebEnginePage(profile, this)); }

protected:
    QWebEngineView* createWindow(QWebEnginePage::WebWindowType) override {
        auto* popup = new PopupOpeningView(page()->profile());
        popup->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(popup->page(), &QWebEnginePage::windowCloseRequested, popup, &QWidget::close);
        popup->resize(480, 600);
        popup->show();
        return popup;
    }
};

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 3) {
        std::fprintf(
            stderr, "usage: md-bench-bare-web load URL | start URL | open URL | signin API | counter SITE\n");
        return 2;
    }
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString address = QString::fromLocal8Bit(argv[2]);
    QApplication app(argc, argv);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    window.resize(1280, 760);
    window.show();
    if (qEnvironmentVariableIsSet("MD_BENCH_PROFILE_AT_START"))
        QTimer::singleShot(0, [] { QWebEngineProfile::defaultProfile(); });
    QNetworkAccessManager network;
    // A new bare view loads url; word and the time since start are said once it has loaded.
    const auto openAndTell = [&](const QUrl& url, long long start, const QString& word) {
        auto* view = new QWebEngineView;
        layout->addWidget(view);
        QObject::connect(
            view, &QWebEngineView::loadFinished, &app,
            [start, word](bool) {
                bench::say(QStringLiteral("%1 %2").arg(word).arg(bench::nowNs() - start));
            },
            Qt::SingleShotConnection);
        view->load(url);
    };

    if (mode == u"load") {
        auto* view = new QWebEngineView;
        layout->addWidget(view);
        QObject::connect(
            view, &QWebEngineView::loadFinished, &app, [](bool) { bench::say(QStringLiteral("ready")); },
            Qt::SingleShotConnection);
        view->load(QUrl(address));
        bench::listen();
    } else if (mode == u"start") {
        auto* view = new QWebEngineView;
        layout->addWidget(view);
        QObject::connect(
            view, &QWebEngineView::loadFinished, &app,
            [](bool) { bench::say(QStringLiteral("loaded %1").arg(bench::nowNs())); },
            Qt::SingleShotConnection);
        view->load(QUrl(address));
        bench::listen();
    } else if (mode == u"open") {
        bench::listen([&](const QString& command) {
            if (command != u"go")
                return;
            openAndTell(QUrl(address), bench::nowNs(), QStringLiteral("opened"));
        });
        QTimer::singleShot(1000, [] { bench::say(QStringLiteral("ready")); });
    } else if (mode == u"counter") {
        // The profiles live as long as the application, which owns them.
        auto shown = std::make_shared<QPointer<QWebEngineView>>();
        bench::runCounter(20, 5, [&app, layout, address, shown](int i, std::function<void(QWidget*)> loaded) {
            delete *shown;
            auto* profile = new QWebEngineProfile(QStringLiteral("bench-%1").arg(i), &app);
            auto* view = new PopupOpeningView(profile);
            *shown = view;
            layout->addWidget(view);
            QObject::connect(
                view, &QWebEngineView::loadFinished, &app, [view, loaded](bool) { loaded(view); },
                Qt::SingleShotConnection);
            view->load(QUrl(address + QStringLiteral("/desktoplogin?lc-bench-%1").arg(i)));
        });
    } else {
        bench::listen([&](const QString& command) {
            if (command != u"go")
                return;
            const auto start = bench::nowNs();
            QNetworkRequest request(QUrl(address + QStringLiteral("/service/api/desktop")));
            request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
            const QJsonObject body{{"MerchantID", "bench-dashboard"},
                                   {"MerchantKey", "bench-key"},
                                   {"ContentKey", "bench-content"},
                                   {"mobile", "5550100"}};
            auto* reply = network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
            QObject::connect(reply, &QNetworkReply::finished, &app, [&, reply, start] {
                reply->deleteLater();
                const auto link =
                    QJsonDocument::fromJson(reply->readAll()).object().value(u"link").toString();
                openAndTell(QUrl(link), start, QStringLiteral("signed-in"));
            });
        });
        QTimer::singleShot(1000, [] { bench::say(QStringLiteral("ready")); });
    }
    return app.exec();
}
