#include "lib/startup.hpp"
#include "platform/win32/win32_api.hpp"
#include "support/named_thread.hpp"

// A windowed program: it takes no arguments and reads no environment of its own.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    qs::name_current_thread("main");
    return qs::run_startup();
}
