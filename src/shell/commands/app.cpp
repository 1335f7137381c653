// The `app` command set: what the program is called and which version it is.
#include "shell/commands/sets.hpp"

namespace qs {
namespace {

void name(const AppManifest& manifest, PageCall& call) { call.reply.resolve(manifest.package.name); }

void version(const AppManifest& manifest, PageCall& call) {
    call.reply.resolve(manifest.package.version.to_string());
}

void shell_version(const AppManifest& /*manifest*/, PageCall& call) {
    call.reply.resolve(kWindowShellVersion);
}

constexpr CommandOf<const AppManifest> kAppCommands[] = {
    {"name", name},
    {"version", version},
    {"shell_version", shell_version},
};

}  // namespace

CommandTable app_commands(const AppManifest& manifest) { return bind_commands(manifest, kAppCommands); }

}  // namespace qs
