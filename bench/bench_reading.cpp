// Reading a large reply: the backend client's HTTP exchange takes the bench server's 15 MiB
// body whole, as it would a profiles list near its limit. Prints one "read <ns> <bytes>" line a
// round; bench/run.sh times curl on the same address beside it.
#include "core/platform/HttpExchange.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: md-bench-reading URL [ROUNDS]\n");
        return 2;
    }
    const QUrl url(QString::fromLocal8Bit(argv[1]));
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 10;
    for (int round = 0; round < rounds; ++round) {
        HttpRequest request;
        request.method = "GET";
        request.url = url;
        // The client's own ceiling for a reply.
        request.maxBodyBytes = 16 * 1024 * 1024;
        QElapsedTimer clock;
        clock.start();
        auto exchange = httpExchange(request);
        const auto response = QCoro::waitFor(exchange);
        const qint64 took = clock.nsecsElapsed();
        if (!response.ok()) {
            std::fprintf(stderr, "read failed: %s\n", qPrintable(response.cause()));
            return 1;
        }
        std::printf("read %lld %lld\n", static_cast<long long>(took),
                    static_cast<long long>(response->body.size()));
        std::fflush(stdout);
    }
    return 0;
}
