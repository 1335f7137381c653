// The path set with either rule set, a fixed current directory and a table of known folders.
#include <map>

#include <gtest/gtest.h>

#include "call_fixture.hpp"
#include "shell/commands/path.hpp"
#include "shell/commands/sets.hpp"
#include "support/file_path.hpp"

namespace qs {
namespace {

using nlohmann::json;

// Runs path commands against a made-up system, so the results do not depend on the folders of the
// machine running the tests. A context is built for one rule set, a command table is made from it,
// and the fake page call is sent through run_command. Two tables of cases then compare the reply
// with an expected value or an exact error text. The last check sends a command the table does not
// have.
PathContext context_for(PathRules rules) {
    const bool posix = rules == PathRules::kPosix;
    PathContext context;
    context.rules = rules;
    context.app_identifier = "com.quillstone.app";
    // Captures the flag by value because the function outlives this scope inside the returned
    // context.
    context.current_directory = [posix]() -> std::optional<std::string> {
        return posix ? "/home/u" : "C:\\Users\\u";
    };
    // Folders left out are part of the setup: neither table has a runtime folder, so asking for it
    // gives the error for a directory the system lacks.
    const std::map<KnownFolder, FilePath> folders =
        posix ? std::map<KnownFolder, FilePath>{{KnownFolder::kLocalData,
                                                 path_from_utf8("/home/u/.local/share")},
                                                {KnownFolder::kDownload, path_from_utf8("/home/u/Downloads")}}
              : std::map<KnownFolder, FilePath>{
                    {KnownFolder::kLocalData, path_from_utf8("C:/Users/u/AppData/Local")}};
    // Holds its own copy of the table, since the local one is gone once the context is returned.
    context.known_folder = [folders](KnownFolder folder) -> std::optional<FilePath> {
        const auto it = folders.find(folder);
        if (it == folders.end()) return std::nullopt;
        return it->second;
    };
    return context;
}

fakes::Outcome run(PathRules rules, const std::string& command, const json& args) {
    // Context and table are locals that last until the call returns; the lambda below only refers
    // to the table.
    const PathContext context = context_for(rules);
    const CommandTable table = path_commands(context);
    return fakes::call_command([&table](PageCall& call) { return run_command(table, call); }, command, args);
}

TEST(PathCommands, EachCommandAnswersByTheRulesItIsGiven) {
    // Known folders are joined with the separator of the system the test is built for, not that of
    // the rules under test, so the expected texts for appLog and appLocalData must use it too.
    const std::string sep(1, static_cast<char>(FilePath::preferred_separator));
    const struct {
        PathRules rules;
        std::string command;
        json args;
        json expected;
    } cases[] = {
        {PathRules::kPosix, "basename", {{"path", "/a/b.png"}, {"ext", ".png"}}, "b"},
        {PathRules::kPosix, "dirname", {{"path", "/a/b.png"}}, "/a"},
        {PathRules::kPosix, "extname", {{"path", "/a/b.png"}}, ".png"},
        {PathRules::kPosix, "is_absolute", {{"path", "a/b"}}, false},
        {PathRules::kPosix, "join", {{"paths", {"a", "../b", "c"}}}, "b/c"},
        {PathRules::kPosix, "normalize", {{"path", "/a//./b/.."}}, "/a"},
        {PathRules::kPosix, "resolve", {{"paths", {"x", "../y"}}}, "/home/u/y"},
        {PathRules::kPosix, "resolve_directory", {{"directory", "download"}}, "/home/u/Downloads"},
        {PathRules::kPosix,
         "resolve_directory",
         {{"directory", "appLog"}},
         "/home/u/.local/share" + sep + "com.quillstone.app" + sep + "logs"},
        {PathRules::kWindows, "basename", {{"path", "C:\\a\\b.png"}}, "b.png"},
        {PathRules::kWindows, "dirname", {{"path", "\\\\srv\\share\\b.png"}}, "\\\\srv\\share\\"},
        {PathRules::kWindows, "is_absolute", {{"path", "C:/a"}}, true},
        {PathRules::kWindows, "join", {{"paths", {"C:\\a", "b/c"}}}, "C:\\a\\b\\c"},
        {PathRules::kWindows, "resolve", {{"paths", {"\\x"}}}, "C:\\x"},
        {PathRules::kWindows,
         "resolve_directory",
         {{"directory", "appLocalData"}},
         "C:/Users/u/AppData/Local" + sep + "com.quillstone.app"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " " + c.args.dump());
        const auto outcome = run(c.rules, c.command, c.args);
        EXPECT_TRUE(outcome.ok);
        EXPECT_EQ(outcome.value, c.expected);
    }
}

TEST(PathCommands, BadArgumentsAreNamedAndUnknownCommandsLeftToTheCaller) {
    // The length is given because a plain C string would end at the NUL and leave just "a".
    const std::string nul("a\0b", 3);
    // One byte over the limit, the smallest length that must be refused.
    const std::string too_long(kLongestPathText + 1, 'a');
    // The two 20000-byte items are each within 32767 but reach 40000 together, so only the check
    // on the total can refuse them. "Desktop" fails although "desktop" is known, as names are
    // matched by case.
    const struct {
        std::string command;
        json args;
        std::string error;
    } cases[] = {
        {"basename", json::array(), "command basename expects an object of arguments"},
        {"basename", json::object(), "invalid args `path` for command `basename`: missing required key"},
        {"dirname",
         {{"path", 5}},
         "invalid args `path` for command `dirname`: expected a text, got integer `5`"},
        {"basename",
         {{"path", "/"}},
         "invalid args `path` for command `basename`: `/` has no last component"},
        {"basename",
         {{"path", "a"}, {"ext", 1}},
         "invalid args `ext` for command `basename`: expected a text, got integer `1`"},
        {"normalize",
         {{"path", nul}},
         "invalid args `path` for command `normalize`: a path cannot contain a NUL character"},
        {"extname",
         {{"path", too_long}},
         "invalid args `path` for command `extname`: a path of 32768 bytes is too long; at most 32767 are "
         "allowed"},
        {"join",
         {{"paths", "a/b"}},
         "invalid args `paths` for command `join`: expected a list of paths, got string `a/b`"},
        {"join",
         {{"paths", {"a", nullptr}}},
         "invalid args `paths` for command `join`: item 1 is null, expected a path"},
        {"resolve",
         {{"paths", {"a", nul}}},
         "invalid args `paths` for command `resolve`: item 1: a path cannot contain a NUL character"},
        {"join",
         {{"paths", json::array({std::string(20000, 'a'), std::string(20000, 'b')})}},
         "invalid args `paths` for command `join`: the paths together are too long; at most 32767 bytes are "
         "allowed"},
        {"resolve", json::object(), "invalid args `paths` for command `resolve`: missing required key"},
        {"resolve_directory",
         {{"directory", "Desktop"}},
         "invalid args `directory` for command `resolve_directory`: unknown directory `Desktop`; known are "
         "appCache, "
         "appConfig, appData, appLocalData, appLog, audio, cache, config, data, desktop, document, download, "
         "executable, font, home, localData, picture, public, resource, runtime, temp, template, video"},
        {"resolve_directory", {{"directory", "runtime"}}, "this system has no runtime directory"},
    };
    for (const auto& c : cases) {
        // Cuts the arguments short because some cases hold tens of thousands of characters.
        SCOPED_TRACE(c.command + " " + c.args.dump().substr(0, 60));
        const auto outcome = run(PathRules::kPosix, c.command, c.args);
        // Checked apart from ok, so that a command that never replied is not taken for one that
        // replied with an error.
        EXPECT_TRUE(outcome.answered);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.value, c.error);
    }
    // Starts as true so that the check below passes only if the call sets it to false.
    bool served = true;
    const PathContext context = context_for(PathRules::kPosix);
    const auto outcome =
        fakes::call_command([&](PageCall& call) { return run_command(path_commands(context), call); }, "sep",
                            json::object(), "main", &served);
    EXPECT_FALSE(served);
    // A command not in the table must get no reply at all, not even an error, so that the caller
    // can still answer it.
    EXPECT_FALSE(outcome.answered);
}

}  // namespace
}  // namespace qs
