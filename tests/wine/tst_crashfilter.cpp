// The crash filter of the app, on its own: installs it for the folder given, then crashes
// with an access violation. The test script looks for the minidump it leaves.
//   tst_crashfilter.exe <folder>
#include "core/platform/CrashHandler.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: tst_crashfilter.exe <folder>\n", stderr);
        return 2;
    }
    if (!crashhandler::install(argv[1], "crash-test", "tst_crashfilter")) {
        std::fputs("the crash filter could not be installed\n", stderr);
        return 3;
    }
    std::fflush(stdout);
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
    return 0;
}
