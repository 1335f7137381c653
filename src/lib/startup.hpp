// The program's start-up sequence: prepare the window shell, build the manifest on its own thread,
// run the application.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "manifest/app_manifest.hpp"
#include "platform/platform.hpp"
#include "shell/builder.hpp"

namespace qs {

inline constexpr std::string_view kManifestThreadName = "create-generated-app-context";
inline constexpr std::size_t kManifestThreadStackBytes = std::size_t{8} * 1024 * 1024;

struct StartupHooks {
    // Builds the manifest; runs on the manifest thread.
    std::function<AppManifest()> build_manifest = [] { return build_app_manifest(); };
    // Makes the platform backend; runs on the calling thread.
    std::function<std::unique_ptr<Platform>()> make_platform = [] { return qs::make_platform(); };
    // Last word on the builder before the manifest thread starts (test hosts register facilities here).
    std::function<void(ShellBuilder&)> prepare_builder;
};

// Runs the program to its end and returns the exit code (0). Every failure is a fatal stop.
int run_startup(const StartupHooks& hooks = {});

}  // namespace qs
