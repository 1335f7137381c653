// Cost of the check that every page call passes before dispatch.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include <benchmark/benchmark.h>

#include "policy/access_policy.hpp"
#include "policy/call_check.hpp"
#include "policy/permission_catalog.hpp"

namespace {

struct Fixture {
    // Declared before `policy` because members are initialised in declaration order and
    // `build_policy` reads the finished catalog.
    qs::PermissionCatalog catalog = qs::PermissionCatalog::build();
    qs::AccessPolicy policy = build_policy(catalog);

    static qs::AccessPolicy build_policy(const qs::PermissionCatalog& catalog) {
        qs::Result<qs::AccessPolicy> built = qs::AccessPolicy::build(catalog);
        if (!built) std::abort();
        return std::move(*built);
    }
};

const Fixture& fixture() {
    // Built once, on the first call, then shared by every benchmark. `run_check` makes that call
    // ahead of its timed loop, so building the policy is not measured.
    static const Fixture instance;
    return instance;
}

void run_check(benchmark::State& state, std::string_view command, const qs::CallOrigin& origin,
               bool expect_route) {
    const Fixture& f = fixture();
    {
        // One untimed check proves the case takes the intended path: a `Route` where
        // `expect_route` is false, or another alternative where it is true, ends the whole process
        // with status 1.
        const qs::CallDecision first = qs::check_call(f.policy, f.catalog, command, "main", "main", origin);
        if (std::holds_alternative<qs::Route>(first) != expect_route) {
            std::fprintf(stderr, "%s: the check did not decide as this benchmark expects\n",
                         std::string(command).c_str());
            std::exit(1);
        }
    }
    for (auto _ : state) {
        qs::CallDecision decision = qs::check_call(f.policy, f.catalog, command, "main", "main", origin);
        // Keeps the optimiser from dropping a decision that nothing reads.
        benchmark::DoNotOptimize(decision);
    }
}

void BM_CheckAllowed(benchmark::State& state) {
    run_check(state, "plugin:window|title", qs::CallOrigin::local(), true);
}

void BM_CheckRefusedKeyNotInTable(benchmark::State& state) {
    run_check(state, "plugin:window|close", qs::CallOrigin::local(), false);
}

// Differs from `BM_CheckAllowed` only in the origin, which alone turns the result into a refusal.
void BM_CheckRefusedRemotePage(benchmark::State& state) {
    run_check(state, "plugin:window|title", qs::CallOrigin::remote_without_url(), false);
}

// Unlike the window command above, `greet` gets a `Route` even from a remote origin.
void BM_CheckProgramCommand(benchmark::State& state) {
    run_check(state, "greet", qs::CallOrigin::remote_without_url(), true);
}

}  // namespace

BENCHMARK(BM_CheckAllowed);
BENCHMARK(BM_CheckRefusedKeyNotInTable);
BENCHMARK(BM_CheckRefusedRemotePage);
BENCHMARK(BM_CheckProgramCommand);

BENCHMARK_MAIN();
