/*
 * Brings the program up and runs it to its end. The shell builder is filled first, then the
 * manifest is built on a second thread while the calling thread waits, and finally both are moved
 * into the application, whose run gives the exit code. A failed step ends the process here, so the
 * caller sees only a successful result.
 */
#include "lib/startup.hpp"

#include <optional>
#include <string>
#include <utility>

#include "lib/command_router.hpp"
#include "shell/application.hpp"
#include "shell/shell_integration.hpp"
#include "support/fatal_notice.hpp"
#include "support/fatal_stop.hpp"
#include "support/named_thread.hpp"

namespace qs {
namespace {

// The manifest is built on a thread of its own with a large stack; its fatal stop ends only that
// thread, and the main thread turns it into the end of the process.
std::optional<AppManifest> build_manifest_on_thread(const std::function<AppManifest()>& build) {
    std::optional<AppManifest> manifest;
    bool completed = false;
    // Both lambdas write to this function's locals by reference, so the join must come before
    // those are read and before this frame goes away.
    auto thread = NamedThread::start(std::string(kManifestThreadName), kManifestThreadStackBytes,
                                     [&] { completed = run_guarded([&] { manifest.emplace(build()); }); });
    if (!thread) fatal_stop("unable to create thread with 8MiB stack: " + thread.error());
    if (auto joined = thread->join(); !joined) fatal_stop("failed to join on thread: " + joined.error());
    if (!completed) return std::nullopt;
    return manifest;
}

}  // namespace

int run_startup(const StartupHooks& hooks) {
    set_fatal_notice_title(kProductName);
    auto builder = ShellBuilder::create();
    if (!builder) fatal_stop({}, builder.forward_error());
    builder->register_facility(std::make_unique<ShellIntegration>());
    builder->set_command_handler(CommandRouter{});
    // Called after the built-in facility and command handler are set, so the hook finds them in
    // place; an empty hook is skipped.
    if (hooks.prepare_builder) hooks.prepare_builder(*builder);

    std::optional<AppManifest> manifest = build_manifest_on_thread(hooks.build_manifest);
    if (!manifest) {
        constexpr std::string_view kManifestStopped =
            "the generated application context stopped fatally while it was being created";
        write_stderr_line(kManifestStopped);
        show_fatal_notice(kManifestStopped, ErrorKind::kPlatform);
        exit_now(kFatalExitCode);
    }

    // The platform is made only once a manifest exists, so a stopped manifest build never reaches
    // that hook.
    Application app(std::move(builder).value(), std::move(*manifest), hooks.make_platform());
    auto exit_code = app.run();
    if (!exit_code) fatal_stop("error while running the application", exit_code.forward_error());
    return *exit_code;
}

}  // namespace qs
