// The program's start-up code with a manifest made for a test: the same library the product links,
// pointed at pages a test serves on 127.0.0.1. Arguments (this test program's, not the product's):
//   --frontend <url>         front-end location and so the start URL
//   --window <json>          the window definition, with its keys (an array for several windows)
//   --shell-settings <json>  the "shell" entry of the plugin settings
//   --opens-log <file>       record targets of the "open" command there instead of launching them
//   --fatal-command <name>   a program command that ends in a fatal stop
//   --bad-version            a version text that does not parse (the manifest thread stops)
#include <fstream>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/command_router.hpp"
#include "lib/startup.hpp"
#include "shell/shell_integration.hpp"
#include "support/fatal_stop.hpp"
#include "support/named_thread.hpp"

namespace {

struct Options {
    std::string frontend;
    std::string window;
    std::string shell_settings;
    std::string opens_log;
    std::string fatal_command;
    bool bad_version = false;
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "missing value for " << arg << "\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--frontend") {
            o.frontend = next();
        } else if (arg == "--window") {
            o.window = next();
        } else if (arg == "--shell-settings") {
            o.shell_settings = next();
        } else if (arg == "--opens-log") {
            o.opens_log = next();
        } else if (arg == "--fatal-command") {
            o.fatal_command = next();
        } else if (arg == "--bad-version") {
            o.bad_version = true;
        } else {
            std::cerr << "unknown argument " << arg << "\n";
            std::exit(2);
        }
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    qs::name_current_thread("main");
    const Options options = parse(argc, argv);

    qs::StartupHooks hooks;
    hooks.build_manifest = [&options] {
        qs::ManifestTexts texts = qs::kBuiltinManifestTexts;
        if (!options.frontend.empty()) texts.frontend_location = options.frontend;
        if (options.bad_version) texts.version = "0.1";
        qs::AppManifest manifest = qs::build_app_manifest(texts);
        if (!options.window.empty()) {
            auto given = nlohmann::json::parse(options.window);
            if (!given.is_array()) given = nlohmann::json::array({given});
            manifest.config.windows.clear();
            for (const auto& entry : given) {
                auto definition = qs::WindowDefinition::from_json(entry);
                if (!definition) qs::fatal_stop("test window definition: " + definition.error());
                manifest.config.windows.push_back(std::move(definition).value());
            }
        }
        if (!options.shell_settings.empty()) {
            manifest.config.plugins.set("shell", nlohmann::json::parse(options.shell_settings));
        }
        return manifest;
    };
    hooks.prepare_builder = [&options](qs::ShellBuilder& builder) {
        if (!options.opens_log.empty()) {
            builder.register_facility(
                std::make_unique<qs::ShellIntegration>([log = options.opens_log](const std::string& target) {
                    std::ofstream out(log, std::ios::app);
                    out << target << '\n';
                    return qs::Result<void>();
                }));
        }
        if (!options.fatal_command.empty()) {
            builder.set_command_handler([name = options.fatal_command](qs::PageCall& call) {
                if (call.command == name) qs::fatal_stop("stopped on request of the page");
                return qs::CommandRouter{}(call);
            });
        }
    };
    return qs::run_startup(hooks);
}
