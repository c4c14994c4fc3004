/*
 * Writes a text report when one of handledSignals arrives, then lets the signal take its default
 * course. install prepares what a crashed process can't be relied on to do: it builds the path and
 * header in static buffers, loads the unwinder and sets the alternate stack, and only then
 * registers onCrash. The handler formats its text with the two write helpers instead of stdio, as
 * the crash may have left the heap broken or a lock held.
 */
#include "CrashHandler.h"

#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace crashhandler {
namespace {

// Everything the handler needs, made before the crash.
char reportPath[4096];
char reportHeader[512];
constexpr int handledSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// A stack of its own: a stack overflow leaves none for the handler.
alignas(16) char alternateStack[64 * 1024];

const char* signalName(int signal) {
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV (invalid memory access)";
    case SIGBUS:
        return "SIGBUS (bus error)";
    case SIGILL:
        return "SIGILL (illegal instruction)";
    case SIGFPE:
        return "SIGFPE (arithmetic error)";
    case SIGABRT:
        return "SIGABRT (aborted)";
    default:
        return "another signal";
    }
}

void writeText(int fd, const char* text) {
    auto left = std::strlen(text);
    // write may take only part of the text, so the loop goes on from where it stopped; an error
    // gives up on this text alone.
    while (left > 0) {
        const auto written = ::write(fd, text, left);
        if (written <= 0)
            return;
        text += written;
        left -= static_cast<size_t>(written);
    }
}

void writeNumber(int fd, long number) {
    char digits[24];
    char* end = digits + sizeof digits - 1;
    *end = '\0';
    char* at = end;
    const bool negative = number < 0;
    // Negating as unsigned also works for the smallest long, whose positive value does not fit a
    // long. For -6 this gives 6; the digits are laid down backwards from the buffer's end, and the
    // sign goes in last.
    unsigned long value =
        negative ? 0UL - static_cast<unsigned long>(number) : static_cast<unsigned long>(number);
    do {
        *--at = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    if (negative)
        *--at = '-';
    writeText(fd, at);
}

void onCrash(int signal, siginfo_t* info, void*) {
    const int fd = ::open(reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Without a file the report is skipped, but the signal is still raised below.
    if (fd >= 0) {
        writeText(fd, reportHeader);
        writeText(fd, "\nSignal ");
        writeNumber(fd, signal);
        writeText(fd, ": ");
        writeText(fd, signalName(signal));
        writeText(fd, ", code ");
        writeNumber(fd, info ? info->si_code : 0);
        writeText(fd, "\nProcess ");
        writeNumber(fd, static_cast<long>(::getpid()));
        writeText(fd, "\nBacktrace:\n");
        void* frames[64];
        const int count = ::backtrace(frames, 64);
        ::backtrace_symbols_fd(frames, count, fd);
        ::close(fd);
    }
    // SA_RESETHAND has put the default action back: the signal ends the program as it would
    // have, with its core dump where the system keeps them.
    ::raise(signal);
}

} // namespace

bool install(const char* folder, const char* stem, const char* header) {
    const auto folderLength = std::strlen(folder);
    const auto stemLength = std::strlen(stem);
    // The 1 is the slash and the 5 is ".txt" with its terminator: a folder of 4000 characters and
    // a stem of 90 need exactly 4096 and fit, a stem of 91 does not.
    if (folderLength + 1 + stemLength + 5 > sizeof reportPath)
        return false;
    std::memcpy(reportPath, folder, folderLength);
    reportPath[folderLength] = '/';
    std::memcpy(reportPath + folderLength + 1, stem, stemLength);
    std::memcpy(reportPath + folderLength + 1 + stemLength, ".txt", 5);
    // The last byte is never written and stays zero from static storage, so a longer header is cut
    // to 511 characters and still terminated.
    std::strncpy(reportHeader, header, sizeof reportHeader - 1);

    // backtrace() loads the unwinder the first time it runs, which allocates: never in the
    // handler.
    void* frame[1];
    ::backtrace(frame, 1);

    // The alternate stack is set for the calling thread only.
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    if (::sigaltstack(&stack, nullptr) != 0)
        return false;
    struct sigaction action {};
    action.sa_sigaction = onCrash;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal : handledSignals)
        if (::sigaction(signal, &action, nullptr) != 0)
            return false;
    return true;
}

// Has to match the suffix that install puts at the end of reportPath.
const char* reportSuffix() {
    return ".txt";
}

} // namespace crashhandler
