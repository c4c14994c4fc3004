// The demo backend: binds to loopback only and serves the dashboard site's sign-in page.
// Its port is also the demo build's reachability target.
#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

httplib::Server* runningServer = nullptr;

void stopOnSignal(int) {
    if (runningServer)
        runningServer->stop();
}

const char* signInPage = R"html(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Merchant Dashboard - Sign in</title>
<style>body{font-family:sans-serif;background:#f4f6fa;margin:0}
main{max-width:560px;margin:80px auto;background:#fff;border-radius:12px;padding:32px;box-shadow:0 2px 8px #0002}
h1{color:#1565c0}</style></head>
<body><main><h1>Merchant Dashboard</h1><p id="status">Signing in&hellip;</p></main>
<script>
const code = location.search.slice(1);
document.getElementById('status').textContent = code ? 'Signed in with link code ' + decodeURIComponent(code) : 'Welcome';
</script></body></html>)html";

} // namespace

int main(int argc, char* argv[]) {
    int port = 8470;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc)
            port = std::atoi(argv[++i]);
    }

    httplib::Server server;
    server.Get("/desktoplogin", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(signInPage, "text/html; charset=utf-8");
    });
    server.Get("/health", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });

    runningServer = &server;
    std::signal(SIGINT, stopOnSignal);
    std::signal(SIGTERM, stopOnSignal);
    std::printf("demo backend listening on http://127.0.0.1:%d\n", port);
    std::fflush(stdout);
    // Loopback only: the demo never listens on a public interface.
    if (!server.listen("127.0.0.1", port)) {
        std::fprintf(stderr, "demo backend: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    return 0;
}
