/*
 * Serves the page commands that work on path text, and the one that turns a folder name into a
 * folder of this system. serve_path_command claims a call by its command name, reads the arguments
 * through ObjectArguments and passes the checked text to the path functions under the context's
 * rules. When a reader returns nothing, the code stops without a reply of its own, counting on
 * ObjectArguments to have rejected the call. Known folders and the current directory come from
 * callables in PathContext, either of which may be unset.
 */
#include "shell/path_commands.hpp"

#include <array>
#include <string_view>
#include <system_error>
#include <vector>

#include "shell/call_arguments.hpp"
#include "support/utf8_path.hpp"

namespace qs {
namespace {

// A folder pages can ask for by name: a known folder of the system, and for the program's own
// folders its identifier (and a subfolder) under it.
struct DirectoryName {
    std::string_view name;
    KnownFolder folder;
    bool own_folder = false;
    std::string_view below_app = {};
};

// The count must match the rows: a row too many does not compile, and a count too high leaves rows
// with an empty name, which a page could ask for and known_names would list.
constexpr std::array<DirectoryName, 23> kDirectories = {{
    {"appCache", KnownFolder::kCache, true},
    {"appConfig", KnownFolder::kConfig, true},
    {"appData", KnownFolder::kData, true},
    {"appLocalData", KnownFolder::kLocalData, true},
    {"appLog", KnownFolder::kLocalData, true, "logs"},
    {"audio", KnownFolder::kAudio},
    {"cache", KnownFolder::kCache},
    {"config", KnownFolder::kConfig},
    {"data", KnownFolder::kData},
    {"desktop", KnownFolder::kDesktop},
    {"document", KnownFolder::kDocument},
    {"download", KnownFolder::kDownload},
    {"executable", KnownFolder::kExecutable},
    {"font", KnownFolder::kFont},
    {"home", KnownFolder::kHome},
    {"localData", KnownFolder::kLocalData},
    {"picture", KnownFolder::kPicture},
    {"public", KnownFolder::kPublic},
    {"resource", KnownFolder::kResource},
    {"runtime", KnownFolder::kRuntime},
    {"temp", KnownFolder::kTemp},
    {"template", KnownFolder::kTemplate},
    {"video", KnownFolder::kVideo},
}};

std::string known_names() {
    std::string names;
    for (const DirectoryName& entry : kDirectories) {
        if (!names.empty()) names += ", ";
        names += entry.name;
    }
    return names;
}

// What is wrong with a path text, or nothing.
std::optional<std::string> path_text_problem(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return "a path cannot contain a NUL character";
    // The length is in bytes, not characters, and a text of exactly the limit passes.
    if (text.size() > kLongestPathText) {
        return "a path of " + std::to_string(text.size()) + " bytes is too long; at most " +
               std::to_string(kLongestPathText) + " are allowed";
    }
    return std::nullopt;
}

std::optional<std::string> path_argument(ObjectArguments& args, std::string_view key) {
    auto text = args.text(key);
    if (!text) return std::nullopt;
    if (auto problem = path_text_problem(*text)) return args.fail<std::string>(key, *problem);
    return text;
}

// Reads the list all or nothing: the first bad item ends it, and the message gives its index
// counted from 0. An empty list is accepted.
std::optional<std::vector<std::string>> path_list_argument(ObjectArguments& args, std::string_view key) {
    const nlohmann::json* value = args.find(key);
    if (value == nullptr) return args.fail<std::vector<std::string>>(key, "missing required key");
    if (!value->is_array())
        return args.fail<std::vector<std::string>>(
            key, "expected a list of paths, got " + describe_json_value(*value));
    std::vector<std::string> parts;
    std::size_t total = 0;
    for (std::size_t i = 0; i < value->size(); ++i) {
        const nlohmann::json& item = (*value)[i];
        if (!item.is_string()) {
            return args.fail<std::vector<std::string>>(
                key, "item " + std::to_string(i) + " is " + describe_json_value(item) + ", expected a path");
        }
        const auto& text = item.get_ref<const std::string&>();
        // Counts one separator per path; the limit below is one higher because the last path needs
        // none. If the limit were 10, paths of 4 and 5 bytes would count 5 + 6 = 11 and pass,
        // while 5 and 5 would count 12 and be refused.
        total += text.size() + 1;
        if (auto problem = path_text_problem(text))
            return args.fail<std::vector<std::string>>(key, "item " + std::to_string(i) + ": " + *problem);
        if (total > kLongestPathText + 1) {
            return args.fail<std::vector<std::string>>(key, "the paths together are too long; at most " +
                                                                std::to_string(kLongestPathText) +
                                                                " bytes are allowed");
        }
        parts.push_back(text);
    }
    return parts;
}

void resolve_directory(const PathContext& context, ObjectArguments& args, PageCall& call) {
    const auto name = args.text("directory");
    if (!name) return;
    const DirectoryName* entry = nullptr;
    for (const DirectoryName& candidate : kDirectories) {
        if (candidate.name == *name) entry = &candidate;
    }
    if (entry == nullptr) {
        args.reject("directory", "unknown directory `" + *name + "`; known are " + known_names());
        return;
    }
    std::optional<std::filesystem::path> folder;
    if (context.known_folder) folder = context.known_folder(entry->folder);
    // An unset lookup, no result and an empty path all count as a missing folder.
    if (!folder || folder->empty()) {
        call.reply.reject("this system has no " + std::string(entry->name) + " directory");
        return;
    }
    // `appLog` becomes the local data folder, then the identifier, then `logs`; `localData` skips
    // this block and stays the bare folder.
    if (entry->own_folder) {
        *folder /= path_from_utf8(context.app_identifier);
        if (!entry->below_app.empty()) *folder /= path_from_utf8(entry->below_app);
    }
    call.reply.resolve(path_to_utf8(*folder));
}

}  // namespace

// The error_code overload reports a failure, such as a directory removed meanwhile, without
// throwing; the caller gets an empty result.
std::optional<std::string> process_current_directory() {
    std::error_code ec;
    const auto here = std::filesystem::current_path(ec);
    if (ec) return std::nullopt;
    return path_to_utf8(here);
}

// Returns false only for a command it does not serve, before touching the arguments or the reply.
// A call with bad arguments still counts as claimed and returns true.
bool serve_path_command(const PathContext& context, PageCall& call) {
    const std::string& command = call.command;
    const PathRules rules = context.rules;
    // Keep these names in step with the branches below: the last branch treats whatever remains as
    // `normalize`, so a name added only here would be served as that.
    if (command != "basename" && command != "dirname" && command != "extname" && command != "is_absolute" &&
        command != "join" && command != "normalize" && command != "resolve" && command != "resolve_directory")
        return false;
    ObjectArguments args(call);
    if (!args.readable()) return true;

    if (command == "resolve_directory") {
        resolve_directory(context, args, call);
    } else if (command == "join" || command == "resolve") {
        const auto parts = path_list_argument(args, "paths");
        if (!parts) return true;
        if (command == "join") {
            call.reply.resolve(path_join(rules, *parts));
            return true;
        }
        // Only `resolve` asks for this, so the other commands work without a current directory. It
        // is required even if the given paths are absolute, since the check comes before
        // path_resolve sees them.
        const auto here = context.current_directory ? context.current_directory() : std::nullopt;
        if (!here) {
            call.reply.reject("the current directory cannot be told");
            return true;
        }
        call.reply.resolve(path_resolve(rules, *parts, *here));
    } else {
        const auto path = path_argument(args, "path");
        if (!path) return true;
        if (command == "basename") {
            std::string ext;
            // `ext` is optional: absent, it stays empty; present but not readable as text, it ends
            // the call.
            if (args.find("ext") != nullptr) {
                auto given = args.text("ext");
                if (!given) return true;
                ext = std::move(*given);
            }
            auto name = path_basename(rules, *path, ext);
            if (!name) {
                args.reject("path", "`" + *path + "` has no last component");
            } else {
                call.reply.resolve(*name);
            }
        } else if (command == "dirname") {
            call.reply.resolve(path_dirname(rules, *path));
        } else if (command == "extname") {
            call.reply.resolve(path_extname(rules, *path));
        } else if (command == "is_absolute") {
            call.reply.resolve(path_is_absolute(rules, *path));
        } else {
            call.reply.resolve(path_normalize(rules, *path));
        }
    }
    return true;
}

}  // namespace qs
