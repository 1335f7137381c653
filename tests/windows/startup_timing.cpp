// Measures how long the cross-built program takes from process start to its visible main window,
// with the WebView2 test double beside it. Prints each run and the median.
//   windows_startup_timing [runs]   (default 5)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "child_process.hpp"

// Launches the program one run at a time, polls for its window, then closes it and waits for its
// exit before the next; the first run that fails to start, show a window or exit with 0 ends
// everything with 1 and no median.
int main(int argc, char** argv) {
    using namespace std::chrono;
    // Text such as "abc" makes atoi give 0, which max raises to 1, so the median has at least one
    // time to index.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const auto exe = qs::wintest::test_folder() / "with-double" / "quillstone.exe";
    const auto log = qs::wintest::test_folder() / "double-timing.log";
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        // The double appends to this log, so it would grow from run to run.
        std::filesystem::remove(log);
        const auto start = steady_clock::now();
        qs::wintest::ChildProcess child(exe, {{L"QS_WEBVIEW2_DOUBLE_LOG", log.wstring()}});
        if (!child.started()) {
            std::fprintf(stderr, "could not start %ls\n", exe.c_str());
            return 1;
        }
        HWND window = nullptr;
        // A child that exits early ends the wait before the 60 seconds are up.
        while (window == nullptr && child.running() && steady_clock::now() - start < seconds(60)) {
            window = child.main_window();
            if (window == nullptr) std::this_thread::sleep_for(microseconds(500));
        }
        const double ms = duration<double, std::milli>(steady_clock::now() - start).count();
        if (window == nullptr) {
            std::fprintf(stderr, "run %d: no window\n%s\n", i + 1, child.output().c_str());
            return 1;
        }
        times.push_back(ms);
        std::printf("run %d: %.1f ms to the visible window\n", i + 1, ms);
        ::PostMessageW(window, WM_CLOSE, 0, 0);
        const auto code = child.wait(seconds(60));
        if (!code || *code != 0) {
            std::fprintf(stderr, "run %d: exit code %lu\n", i + 1, code ? *code : 999UL);
            return 1;
        }
    }
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    // An even count takes the upper middle: 4 runs give index 2, the third smallest.
    std::printf("median of %d: %.1f ms\n", runs, sorted[sorted.size() / 2]);
    return 0;
}
