/*
 * Answers pages' questions about path texts and about the system's known folders. Each handler
 * reads its arguments through `ObjectArguments`, which rejects the call itself when a value is
 * unfit, so a handler that gets nothing back simply returns. What was read then goes to the path
 * functions together with the rules from the `PathContext`, and their result becomes the reply.
 * That context is the only shared state: it is set up once in `path_commands`, and the handlers
 * only read it.
 */
#include "shell/commands/path.hpp"

#include <array>
#include <string_view>
#include <vector>

#include "shell/call_arguments.hpp"
#include "shell/commands/sets.hpp"
#include "support/file_path.hpp"

namespace qs {
namespace {

// A folder pages can ask for by name: a known folder of the system, and for the program's own
// folders its identifier (and a subfolder) under it.
struct DirectoryName {
    std::string_view name;
    KnownFolder folder;
    bool own_folder = false;
    // Looked at only when `own_folder` is true; for a plain system folder it would have no effect.
    std::string_view below_app = {};
};

// The count has to follow the list. Too many entries fail to compile, but too few leave empty ones
// at the end, which would match an empty name and show up in `known_names`.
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

// Built from the table, so the rejection text for an unknown name stays in step with it.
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
    // A text from JSON can hold a NUL in its middle, where system calls taking C strings would see
    // the path end.
    if (text.find('\0') != std::string_view::npos) return "a path cannot contain a NUL character";
    // Counts bytes, not characters; a path of exactly the limit passes.
    if (text.size() > kLongestPathText) {
        return "a path of " + std::to_string(text.size()) + " bytes is too long; at most " +
               std::to_string(kLongestPathText) + " are allowed";
    }
    return std::nullopt;
}

// Path arguments are read through here rather than with plain `text`, so that the NUL and length
// checks apply to them.
std::optional<std::string> path_argument(ObjectArguments& args, std::string_view key) {
    auto text = args.text(key);
    if (!text) return std::nullopt;
    if (auto problem = path_text_problem(*text)) return args.fail<std::string>(key, *problem);
    return text;
}

// An empty list is accepted and returned as such; only a missing key, a value that is not a list
// or an unfit item rejects the call.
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
        // Each path counts one byte more for a separator. Paths of 3 and 4 bytes total 9, one more
        // than the 8 they take when joined, which is why the limit below is raised by one.
        total += text.size() + 1;
        if (auto problem = path_text_problem(text))
            return args.fail<std::vector<std::string>>(key, "item " + std::to_string(i) + ": " + *problem);
        // Tested inside the loop, so an overlong list is refused before the rest of it is copied.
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
        // Names must match exactly, case included. The loop runs on after a match, which is
        // harmless as the names in the table are unique.
        if (candidate.name == *name) entry = &candidate;
    }
    if (entry == nullptr) {
        args.reject("directory", "unknown directory `" + *name + "`; known are " + known_names());
        return;
    }
    std::optional<FilePath> folder;
    // `known_folder` may be unset; that ends in the same rejection as a folder the system does not
    // have.
    if (context.known_folder) folder = context.known_folder(entry->folder);
    if (!folder || folder->empty()) {
        call.reply.reject("this system has no " + std::string(entry->name) + " directory");
        return;
    }
    // With the identifier "demo", "appLog" becomes the local data folder, then "demo", then
    // "logs", while "localData" stays the bare folder. The path is only put together here; no
    // folder is created.
    if (entry->own_folder) {
        *folder /= path_from_utf8(context.app_identifier);
        if (!entry->below_app.empty()) *folder /= path_from_utf8(entry->below_app);
    }
    call.reply.resolve(path_to_utf8(*folder));
}

// A command of one path under "path", answered with `Answer` of it by the context's rules.
template <nlohmann::json (*Answer)(const PathRules&, const std::string&)>
void on_path(PathContext& context, PageCall& call) {
    // `Answer` is a template argument, so each use in the table is a plain function of the type
    // the table needs.
    ObjectArguments args(call);
    if (!args.readable()) return;
    const auto path = path_argument(args, "path");
    if (path) call.reply.resolve(Answer(context.rules, *path));
}

// These wrappers bring the differing result types of the path functions to JSON, giving them the
// one signature `on_path` accepts.
nlohmann::json dirname(const PathRules& rules, const std::string& path) { return path_dirname(rules, path); }
nlohmann::json extname(const PathRules& rules, const std::string& path) { return path_extname(rules, path); }
nlohmann::json is_absolute(const PathRules& rules, const std::string& path) {
    return path_is_absolute(rules, path);
}
nlohmann::json normalize(const PathRules& rules, const std::string& path) {
    return path_normalize(rules, path);
}

void basename(PathContext& context, PageCall& call) {
    ObjectArguments args(call);
    if (!args.readable()) return;
    const auto path = path_argument(args, "path");
    if (!path) return;
    // Stays empty when "ext" is missing; a null is not treated as missing but handed to `text`.
    std::string ext;
    if (args.find("ext") != nullptr) {
        auto given = args.text("ext");
        if (!given) return;
        ext = std::move(*given);
    }
    auto name = path_basename(context.rules, *path, ext);
    // A path can be well formed and still have no last component, so this is found out only after
    // the arguments have been read.
    if (!name) {
        args.reject("path", "`" + *path + "` has no last component");
    } else {
        call.reply.resolve(*name);
    }
}

void join(PathContext& context, PageCall& call) {
    ObjectArguments args(call);
    if (!args.readable()) return;
    const auto parts = path_list_argument(args, "paths");
    if (parts) call.reply.resolve(path_join(context.rules, *parts));
}

void resolve(PathContext& context, PageCall& call) {
    ObjectArguments args(call);
    if (!args.readable()) return;
    const auto parts = path_list_argument(args, "paths");
    if (!parts) return;
    // Asked for on every call, whatever the paths are, so without a current directory even
    // absolute paths are rejected. An unset function counts as no directory.
    const auto here = context.current_directory ? context.current_directory() : std::nullopt;
    if (!here) {
        call.reply.reject("the current directory cannot be told");
        return;
    }
    call.reply.resolve(path_resolve(context.rules, *parts, *here));
}

void resolve_directory_command(PathContext& context, PageCall& call) {
    ObjectArguments args(call);
    if (args.readable()) resolve_directory(context, args, call);
}

// The four commands that take just a path share `on_path`; the others read further or different
// arguments and have handlers of their own.
constexpr CommandOf<PathContext> kPathCommands[] = {
    {"basename", basename},
    {"dirname", on_path<dirname>},
    {"extname", on_path<extname>},
    {"is_absolute", on_path<is_absolute>},
    {"join", join},
    {"normalize", on_path<normalize>},
    {"resolve", resolve},
    {"resolve_directory", resolve_directory_command},
};

}  // namespace

// Gives the directory as UTF-8 text, the form `resolve` passes on to `path_resolve`, or nothing
// when it cannot be found out.
std::optional<std::string> process_current_directory() {
    const auto here = current_folder();
    if (!here) return std::nullopt;
    return path_to_utf8(*here);
}

// The context is moved into shared ownership, so it can outlive this call along with the commands
// bound to it.
CommandTable path_commands(PathContext context) {
    return bind_commands(std::make_shared<PathContext>(std::move(context)), kPathCommands);
}

}  // namespace qs
