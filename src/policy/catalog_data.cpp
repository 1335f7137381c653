/*
 * Holds the permission data built into the program: each plugin's commands and default set, the
 * shell plugin's scope schema and the program's capability. The arrays are constants that the
 * tables further down refer to, and three accessors hand out the results without copying.
 * Everything is tied together by name: commands are written with underscores, and permissions
 * repeat the same words with hyphens after "allow-". A renamed command therefore needs the new
 * permission name wherever a default set or the capability lists it.
 */
#include "policy/catalog_data.hpp"

#include <array>

namespace qs::catalog_data {
namespace {

using namespace std::string_view_literals;

// ---- Commands of each command set, ascending -------------------------------------------------

constexpr std::array kAppCommands = {
    "app_hide"sv,         "app_show"sv, "default_window_icon"sv, "name"sv, "set_app_theme"sv,
    kShellVersionCommand, "version"sv,
};

// All four have their allow- name in kEventDefaultMembers. A command added here stays out of the
// default set until its name is added there too.
constexpr std::array kEventCommands = {"emit"sv, "emit_to"sv, "listen"sv, "unlisten"sv};

// The sv suffix matters: the element type is deduced from the entries, and plain literals would
// make this an array of const char*. "new" also occurs in the menu and tray lists; the plugin name
// in the command key keeps them apart, as in "plugin:image|new" and "plugin:menu|new".
constexpr std::array kImageCommands = {"from_bytes"sv, "from_path"sv, "new"sv, "rgba"sv, "size"sv};

// Ascending means by character code, where "_" comes before the small letters:
// "set_as_window_menu" stands before "set_as_windows_menu_for_nsapp" because "_" is less than "s".
constexpr std::array kMenuCommands = {
    "append"sv,
    "create_default"sv,
    "get"sv,
    "insert"sv,
    "is_checked"sv,
    "is_enabled"sv,
    "items"sv,
    "new"sv,
    "popup"sv,
    "prepend"sv,
    "remove"sv,
    "remove_at"sv,
    "set_accelerator"sv,
    "set_as_app_menu"sv,
    "set_as_help_menu_for_nsapp"sv,
    "set_as_window_menu"sv,
    "set_as_windows_menu_for_nsapp"sv,
    "set_checked"sv,
    "set_enabled"sv,
    "set_icon"sv,
    "set_text"sv,
    "text"sv,
};

// A name that is the start of another comes first, so "resolve" precedes "resolve_directory".
constexpr std::array kPathCommands = {
    "basename"sv, "dirname"sv,   "extname"sv, "is_absolute"sv,
    "join"sv,     "normalize"sv, "resolve"sv, "resolve_directory"sv,
};

// The window plugin has a "close" as well. The two are separate keys, "plugin:resources|close" and
// "plugin:window|close", and only the resources one is in its plugin's default set.
constexpr std::array kResourcesCommands = {"close"sv};

// Each of these has its allow- name in kTrayDefaultMembers, though in another order; the two lists
// correspond by name, not by position.
constexpr std::array kTrayCommands = {
    "get_by_id"sv,
    "new"sv,
    "remove_by_id"sv,
    "set_icon"sv,
    "set_icon_as_template"sv,
    "set_menu"sv,
    "set_show_menu_on_left_click"sv,
    "set_temp_dir_path"sv,
    "set_title"sv,
    "set_tooltip"sv,
    "set_visible"sv,
};

// Only four of these sixteen are in the default set. The others, such as "create_webview" or
// "print", need a reference of their own in the capability, for example
// "core:webview:allow-print".
constexpr std::array kWebviewCommands = {
    "clear_all_browsing_data"sv,
    "create_webview"sv,
    "create_webview_window"sv,
    "get_all_webviews"sv,
    "internal_toggle_devtools"sv,
    "print"sv,
    "reparent"sv,
    "set_webview_focus"sv,
    "set_webview_position"sv,
    "set_webview_size"sv,
    "set_webview_zoom"sv,
    "webview_close"sv,
    "webview_hide"sv,
    "webview_position"sv,
    "webview_show"sv,
    "webview_size"sv,
};

// The default set covers 25 of these 69 commands. The set_ commands, "close", "destroy", "show"
// and "hide" are among those left out, so a page that needs one must have it granted by name.
constexpr std::array kWindowCommands = {
    "available_monitors"sv,
    "center"sv,
    "close"sv,
    "create"sv,
    "current_monitor"sv,
    "cursor_position"sv,
    "destroy"sv,
    "get_all_windows"sv,
    "hide"sv,
    "inner_position"sv,
    "inner_size"sv,
    "internal_toggle_maximize"sv,
    "is_closable"sv,
    "is_decorated"sv,
    "is_enabled"sv,
    "is_focused"sv,
    "is_fullscreen"sv,
    "is_maximizable"sv,
    "is_maximized"sv,
    "is_minimizable"sv,
    "is_minimized"sv,
    "is_resizable"sv,
    "is_visible"sv,
    "maximize"sv,
    "minimize"sv,
    "monitor_from_point"sv,
    "outer_position"sv,
    "outer_size"sv,
    "primary_monitor"sv,
    "request_user_attention"sv,
    "scale_factor"sv,
    "set_always_on_bottom"sv,
    "set_always_on_top"sv,
    "set_closable"sv,
    "set_content_protected"sv,
    "set_cursor_grab"sv,
    "set_cursor_icon"sv,
    "set_cursor_position"sv,
    "set_cursor_visible"sv,
    "set_decorations"sv,
    "set_effects"sv,
    "set_enabled"sv,
    "set_focus"sv,
    "set_fullscreen"sv,
    "set_icon"sv,
    "set_ignore_cursor_events"sv,
    "set_max_size"sv,
    "set_maximizable"sv,
    "set_min_size"sv,
    "set_minimizable"sv,
    "set_position"sv,
    "set_progress_bar"sv,
    "set_resizable"sv,
    "set_shadow"sv,
    "set_size"sv,
    "set_size_constraints"sv,
    "set_skip_taskbar"sv,
    "set_theme"sv,
    "set_title"sv,
    "set_title_bar_style"sv,
    "set_visible_on_all_workspaces"sv,
    "show"sv,
    "start_dragging"sv,
    "start_resize_dragging"sv,
    "theme"sv,
    "title"sv,
    "toggle_maximize"sv,
    "unmaximize"sv,
    "unminimize"sv,
};

// Of these, the program's capability reaches "open" alone. The other four get no allowed grant
// from it, so page calls to them are refused.
constexpr std::array kShellCommands = {"execute"sv, "kill"sv, "open"sv, "spawn"sv, "stdin_write"sv};

// ---- Default sets, members in their stored order ---------------------------------------------

constexpr std::array kCoreDefaultMembers = {
    "core:path:default"sv,      "core:event:default"sv, "core:window:default"sv,
    "core:webview:default"sv,   "core:app:default"sv,   "core:image:default"sv,
    "core:resources:default"sv, "core:menu:default"sv,  "core:tray:default"sv,
};

// Must stay in step with the allow permission formed from kShellVersionCommand.
constexpr std::array kAppDefaultMembers = {"allow-version"sv, "allow-name"sv, "allow-shell-version"sv};

// Members without a colon are completed with the key of the plugin whose set is being expanded:
// "allow-emit-to" is read here as "core:event:allow-emit-to".
constexpr std::array kEventDefaultMembers = {"allow-listen"sv, "allow-unlisten"sv, "allow-emit"sv,
                                             "allow-emit-to"sv};

// The order of members does not change which commands are granted, since the keys reached are
// gathered in sorted sets; it only decides the order in which references are followed.
constexpr std::array kImageDefaultMembers = {"allow-new"sv, "allow-from-bytes"sv, "allow-from-path"sv,
                                             "allow-rgba"sv, "allow-size"sv};

// Each member must name a permission or set that the catalog holds for this plugin. This set is
// reached from "core:default", so one misspelt member makes building the whole policy fail, not
// just the menu part.
constexpr std::array kMenuDefaultMembers = {
    "allow-new"sv,
    "allow-append"sv,
    "allow-prepend"sv,
    "allow-insert"sv,
    "allow-remove"sv,
    "allow-remove-at"sv,
    "allow-items"sv,
    "allow-get"sv,
    "allow-popup"sv,
    "allow-create-default"sv,
    "allow-set-as-app-menu"sv,
    "allow-set-as-window-menu"sv,
    "allow-text"sv,
    "allow-set-text"sv,
    "allow-is-enabled"sv,
    "allow-set-enabled"sv,
    "allow-set-accelerator"sv,
    "allow-set-as-windows-menu-for-nsapp"sv,
    "allow-set-as-help-menu-for-nsapp"sv,
    "allow-is-checked"sv,
    "allow-set-checked"sv,
    "allow-set-icon"sv,
};

// Covers every command in kPathCommands, so "core:default" opens the whole path plugin to the
// program's window.
constexpr std::array kPathDefaultMembers = {
    "allow-resolve-directory"sv, "allow-resolve"sv, "allow-normalize"sv, "allow-join"sv,
    "allow-dirname"sv,           "allow-extname"sv, "allow-basename"sv,  "allow-is-absolute"sv,
};

// The same bare name in kWindowDefaultMembers would mean the window's "close", because a member
// takes on the plugin of its set.
constexpr std::array kResourcesDefaultMembers = {"allow-close"sv};

// Includes the commands that create and remove tray icons, not just those that change one;
// "core:default" therefore grants these as well.
constexpr std::array kTrayDefaultMembers = {
    "allow-new"sv,
    "allow-get-by-id"sv,
    "allow-remove-by-id"sv,
    "allow-set-icon"sv,
    "allow-set-menu"sv,
    "allow-set-tooltip"sv,
    "allow-set-title"sv,
    "allow-set-visible"sv,
    "allow-set-temp-dir-path"sv,
    "allow-set-icon-as-template"sv,
    "allow-set-show-menu-on-left-click"sv,
};

// Three members ask for existing web views, their position or their size; the fourth toggles the
// developer tools. Creating, moving, resizing and closing web views stay outside the set.
constexpr std::array kWebviewDefaultMembers = {
    "allow-get-all-webviews"sv,
    "allow-webview-position"sv,
    "allow-webview-size"sv,
    "allow-internal-toggle-devtools"sv,
};

// These names ask for state, apart from "allow-internal-toggle-maximize", which names an action.
// The plain "toggle_maximize" command is a different one and is not in the set.
constexpr std::array kWindowDefaultMembers = {
    "allow-get-all-windows"sv,
    "allow-scale-factor"sv,
    "allow-inner-position"sv,
    "allow-outer-position"sv,
    "allow-inner-size"sv,
    "allow-outer-size"sv,
    "allow-is-fullscreen"sv,
    "allow-is-minimized"sv,
    "allow-is-maximized"sv,
    "allow-is-focused"sv,
    "allow-is-decorated"sv,
    "allow-is-resizable"sv,
    "allow-is-maximizable"sv,
    "allow-is-minimizable"sv,
    "allow-is-closable"sv,
    "allow-is-visible"sv,
    "allow-is-enabled"sv,
    "allow-title"sv,
    "allow-current-monitor"sv,
    "allow-primary-monitor"sv,
    "allow-monitor-from-point"sv,
    "allow-available-monitors"sv,
    "allow-cursor-position"sv,
    "allow-theme"sv,
    "allow-internal-toggle-maximize"sv,
};

// The capability names "shell:allow-open" itself rather than "shell:default", so a member added
// here does not widen what the program's pages may call.
constexpr std::array kShellDefaultMembers = {"allow-open"sv};

// For the "core" entry, which has no commands of its own and serves only to gather the default
// sets of the other core plugins.
constexpr std::array<std::string_view, 0> kNoCommands{};

// Repeats kCoreDefaultMembers as text, in the same order. Nothing ties the two together, so a
// change to the members has to be made here by hand.
constexpr std::string_view kCoreDefaultDescription =
    "Default core plugins set which includes:\n"
    "- 'core:path:default'\n"
    "- 'core:event:default'\n"
    "- 'core:window:default'\n"
    "- 'core:webview:default'\n"
    "- 'core:app:default'\n"
    "- 'core:image:default'\n"
    "- 'core:resources:default'\n"
    "- 'core:menu:default'\n"
    "- 'core:tray:default'\n";

// Shared by the nine "core:" plugins; "core" and "shell" have descriptions of their own.
constexpr std::string_view kPluginDefaultDescription = "Default permissions for the plugin.";

// Descriptive text only: what the set grants is decided by kShellDefaultMembers.
constexpr std::string_view kShellDefaultDescription =
    "This permission set configures which\n"
    "shell functionality is exposed by default.\n"
    "\n"
    "#### Granted Permissions\n"
    "\n"
    "It allows to use the `open` functionality without any specific\n"
    "scope pre-configured. It will allow opening `http(s)://`,\n"
    "`tel:` and `mailto:` links.\n";

// Each row gives the catalog key, commands, description, default members and a flag that is true
// for "shell" alone, the plugin with a scope schema below. Rows ascend by key. The key decides how
// pages address the commands: "core:window" is called as "plugin:window|...", "shell" as
// "plugin:shell|...".
constexpr std::array kPluginTables = {
    PluginTable{"core", kNoCommands, kCoreDefaultDescription, kCoreDefaultMembers, false},
    PluginTable{"core:app", kAppCommands, kPluginDefaultDescription, kAppDefaultMembers, false},
    PluginTable{"core:event", kEventCommands, kPluginDefaultDescription, kEventDefaultMembers, false},
    PluginTable{"core:image", kImageCommands, kPluginDefaultDescription, kImageDefaultMembers, false},
    PluginTable{"core:menu", kMenuCommands, kPluginDefaultDescription, kMenuDefaultMembers, false},
    PluginTable{"core:path", kPathCommands, kPluginDefaultDescription, kPathDefaultMembers, false},
    PluginTable{"core:resources", kResourcesCommands, kPluginDefaultDescription, kResourcesDefaultMembers,
                false},
    PluginTable{"core:tray", kTrayCommands, kPluginDefaultDescription, kTrayDefaultMembers, false},
    PluginTable{"core:webview", kWebviewCommands, kPluginDefaultDescription, kWebviewDefaultMembers, false},
    PluginTable{"core:window", kWindowCommands, kPluginDefaultDescription, kWindowDefaultMembers, false},
    PluginTable{"shell", kShellCommands, kShellDefaultDescription, kShellDefaultMembers, true},
};

// ---- Scope schema of the "shell" plugin (JSON Schema draft-07) -------------------------------

constexpr std::string_view kShellScopeSchema = R"json({
  "$schema": "http://json-schema.org/draft-07/schema#",
  "title": "ShellScopeEntry",
  "description": "Shell scope entry.",
  "anyOf": [
    {
      "type": "object",
      "required": ["cmd", "name"],
      "properties": {
        "args": {
          "description": "The allowed arguments for the command execution.",
          "allOf": [{"$ref": "#/definitions/ShellScopeEntryAllowedArgs"}]
        },
        "cmd": {
          "description": "The program to run. It may start with one of these variables, which stands for a base directory: `$AUDIO`, `$CACHE`, `$CONFIG`, `$DATA`, `$LOCALDATA`, `$DESKTOP`, `$DOCUMENT`, `$DOWNLOAD`, `$EXE`, `$FONT`, `$HOME`, `$PICTURE`, `$PUBLIC`, `$RUNTIME`, `$TEMPLATE`, `$VIDEO`, `$RESOURCE`, `$LOG`, `$TEMP`, `$APPCONFIG`, `$APPDATA`, `$APPLOCALDATA`, `$APPCACHE`, `$APPLOG`.",
          "type": "string"
        },
        "name": {
          "description": "The name for this allowed shell command configuration.",
          "type": "string"
        }
      },
      "additionalProperties": false
    },
    {
      "type": "object",
      "required": ["name", "sidecar"],
      "properties": {
        "args": {
          "description": "The allowed arguments for the command execution.",
          "allOf": [{"$ref": "#/definitions/ShellScopeEntryAllowedArgs"}]
        },
        "name": {
          "description": "The name for this allowed shell command configuration.",
          "type": "string"
        },
        "sidecar": {
          "description": "If this command is a sidecar command.",
          "type": "boolean"
        }
      },
      "additionalProperties": false
    }
  ],
  "definitions": {
    "ShellScopeEntryAllowedArgs": {
      "description": "A set of command arguments allowed to be executed by the webview API.",
      "anyOf": [
        {
          "description": "true allows any arguments, false allows none.",
          "type": "boolean"
        },
        {
          "description": "Exactly these arguments are the valid ones.",
          "type": "array",
          "items": {"$ref": "#/definitions/ShellScopeEntryAllowedArg"}
        }
      ]
    },
    "ShellScopeEntryAllowedArg": {
      "description": "A command argument allowed to be executed by the webview API.",
      "anyOf": [
        {
          "description": "A non-configurable argument that is passed to the command in the order it was specified.",
          "type": "string"
        },
        {
          "description": "A variable that is set while calling the command from the webview API.",
          "type": "object",
          "required": ["validator"],
          "properties": {
            "raw": {
              "description": "When true, the validator is used as written, not wrapped in ^ and $.",
              "default": false,
              "type": "boolean"
            },
            "validator": {
              "description": "Regular expression that the argument value must match, whole unless raw.",
              "type": "string"
            }
          },
          "additionalProperties": false
        }
      ]
    }
  }
})json";

// ---- The program's capability ----------------------------------------------------------------

constexpr std::array kCapabilityWindows = {"main"sv};
// Empty means that no web view is matched by its own label. Calls get through by the window label
// "main" instead, whichever web view in that window makes them.
constexpr std::array<std::string_view, 0> kCapabilityWebviews{};
// "core:default" splits into "core" and "default" and fans out to nine default sets, so anything
// added to one of those is granted to the program too. "shell:allow-open" leads to a single
// permission.
constexpr std::array kCapabilityPermissions = {"core:default"sv, "shell:allow-open"sv};

// The final true marks the capability as local only. With false, AccessPolicy::from_capability()
// returns an error before it follows a single reference.
constexpr CapabilityTable kProgramCapability{kCapabilityWindows, kCapabilityWebviews, kCapabilityPermissions,
                                             true};

}  // namespace

// The span views a constant array with static storage, so callers may keep it for the whole run.
std::span<const PluginTable> plugin_tables() noexcept { return kPluginTables; }

// The schema accepts an entry with "name" and "cmd" or one with "name" and "sidecar". Both forms
// forbid further properties except "args", so an entry with "cmd" and "sidecar" together fits
// neither. "args" is a boolean or a list whose items are fixed strings or objects with a
// "validator".
std::string_view shell_scope_schema_json() noexcept { return kShellScopeSchema; }

// Refers to a constant that lives for the whole run; AccessPolicy::build() resolves it over the
// catalog it is given.
const CapabilityTable& program_capability() noexcept { return kProgramCapability; }

}  // namespace qs::catalog_data
