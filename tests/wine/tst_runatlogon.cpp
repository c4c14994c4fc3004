// The Run value of the start with the computer, through the app's own layer, against wine's
// registry. With no argument it writes the value, reads it back, replaces it and leaves it for
// the script to find with reg.exe; with --remove it removes it, twice (the second finds none).
//   tst_runatlogon.exe [--remove]
#include "core/platform/windows/RunAtLogon.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const std::u16string name = u"MerchantDeskTest";
int failures = 0;

std::string narrow(const std::u16string& text) {
    std::string out;
    for (const char16_t unit : text)
        out.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    return out;
}

void check(bool condition, const char* what) {
    std::printf("%s: %s\n", condition ? "ok" : "FAIL", what);
    if (!condition)
        ++failures;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--remove") == 0) {
        check(runatlogon::remove(name) == 0, "the value is removed");
        check(!runatlogon::read(name).has_value(), "it reads as absent afterwards");
        check(runatlogon::remove(name) == 0, "removing it again is no failure");
        return failures == 0 ? 0 : 1;
    }
    check(!runatlogon::read(name).has_value(), "no value before the first write");
    const auto first = runatlogon::commandLine(u"C:\\Old Place\\merchant-desk.exe", u"--background");
    check(first == u"\"C:\\Old Place\\merchant-desk.exe\" --background", "the command quotes the path");
    check(runatlogon::write(name, first) == 0, "the value is written");
    check(runatlogon::read(name) == first, "it reads back as written");
    const auto second = runatlogon::commandLine(
        u"C:\\Users\\Ann\\AppData\\Local\\Programs\\Merchant Desk\\merchant-desk.exe", u"--background");
    check(runatlogon::write(name, second) == 0, "writing again replaces it");
    check(runatlogon::read(name) == second, "the replacement reads back");
    std::printf("value: %s\n", narrow(second).c_str());
    return failures == 0 ? 0 : 1;
}
