/*
 * Routes a page's built-in call to the code that serves its set. handle() picks the set by name
 * and passes along the state that set works on, while the app set is answered here from the
 * manifest and the shell's version constant. The manifest, event hub, resource table and menu
 * service are held by reference, so they must outlive this object.
 */
#include "shell/builtin_commands.hpp"

#include <algorithm>
#include <array>

#include "shell/event_commands.hpp"
#include "shell/image_commands.hpp"

namespace qs {
namespace {

// Has to match the branches of handle(): a name present in only one of the two makes has_set() and
// handle() disagree.
constexpr std::array<std::string_view, 9> kSets = {"app",       "event", "image",   "menu",  "path",
                                                   "resources", "tray",  "webview", "window"};

}  // namespace

BuiltinCommands::BuiltinCommands(const AppManifest& manifest, WindowAccess windows, EventHub& events,
                                 ResourceTable& resources, MenuService& menus,
                                 KnownFolderLookup known_folders)
    : manifest_(manifest),
      windows_(std::move(windows)),
      events_(events),
      resources_(resources),
      menus_(menus),
      paths_{native_path_rules(), std::move(known_folders), process_current_directory,
             manifest.config.identifier},
      pixel_replies_(std::make_unique<PixelReplies>(
          [windows = windows_](const PageCall& call, std::function<void()> task) {
              // `windows` is the lambda's own copy, taken from the member because the
              // constructor's parameter has already been moved from. Without a lookup function or
              // a matching window the task runs at once instead of being lost.
              NativeWindow* window = windows.find ? windows.find(call.window_label) : nullptr;
              if (window == nullptr) {
                  task();
              } else {
                  window->after_posted_messages(std::move(task));
              }
          })) {}

bool BuiltinCommands::has_set(std::string_view plugin) noexcept {
    return std::find(kSets.begin(), kSets.end(), plugin) != kSets.end();
}

// False stands for an unknown set as well as an unknown command of a known set; has_set() tells
// the two apart.
bool BuiltinCommands::handle(std::string_view plugin, PageCall& call) const {
    if (plugin == "app") return app(call);
    if (plugin == "window") return serve_window_command(windows_, call);
    if (plugin == "webview") return serve_webview_command(windows_, call);
    if (plugin == "event") return serve_event_command(events_, call);
    if (plugin == "path") return serve_path_command(paths_, call);
    if (plugin == "image") return serve_image_command(resources_, image_limits_, *pixel_replies_, call);
    if (plugin == "resources") {
        // A closed menu or item drops out of every bar and tray icon that shows it.
        const bool served = serve_resources_command(resources_, call);
        if (served) menus_.refresh_soon();
        return served;
    }
    if (plugin == "menu") return menus_.serve_menu_command(call);
    if (plugin == "tray") return menus_.serve_tray_command(call);
    return false;
}

// For an unknown command the reply stays untouched, so the caller still has to answer the call.
bool BuiltinCommands::app(PageCall& call) const {
    if (call.command == "name") {
        call.reply.resolve(manifest_.package.name);
    } else if (call.command == "version") {
        call.reply.resolve(manifest_.package.version.to_string());
    } else if (call.command == "shell_version") {
        call.reply.resolve(kWindowShellVersion);
    } else {
        return false;
    }
    return true;
}

}  // namespace qs
