#include "lib/startup.hpp"
#include "support/named_thread.hpp"

// A windowed program: it takes no arguments and reads no environment of its own.
int main() {
    qs::name_current_thread("main");
    return qs::run_startup();
}
