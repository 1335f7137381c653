// The native commands pages may call as "plugin:<set>|<command>": each command set and facility
// gives one table of its commands, and the registry built from them at start-up finds a command's
// handler by its key ("plugin:menu|new").
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/page_call.hpp"

namespace qs {

// Serves one command. It answers the call, at once or later; the bridge answers one left unanswered
// when the handler returns.
using CommandFn = std::function<void(PageCall& call)>;

struct NamedCommand {
    std::string_view name;
    CommandFn run;
};

// The commands of one set or facility.
using CommandTable = std::vector<NamedCommand>;

// One row of a set's table, for a handler of a context the set shares between its commands.
template <typename Context>
struct CommandOf {
    std::string_view name;
    void (*run)(Context& context, PageCall& call);
};

// The table of `rows`, each handler given `context`, which the table keeps alive.
template <typename Context, std::size_t N>
CommandTable bind_commands(std::shared_ptr<Context> context, const CommandOf<Context> (&rows)[N]) {
    CommandTable table;
    table.reserve(N);
    for (const CommandOf<Context>& row : rows)
        table.push_back({row.name, [context, run = row.run](PageCall& call) { run(*context, call); }});
    return table;
}

// The same for a context that outlives the table.
template <typename Context, std::size_t N>
CommandTable bind_commands(Context& context, const CommandOf<Context> (&rows)[N]) {
    return bind_commands(std::shared_ptr<Context>(std::shared_ptr<Context>(), &context), rows);
}

// Runs the command of `table` that `call.command` names; false when the table has none.
bool run_command(const CommandTable& table, PageCall& call);

class CommandRegistry {
public:
    // Adds every command of `table` under "plugin:<set>|<name>". A key given twice is a fault of the
    // program: it stops.
    void add_set(std::string_view set, CommandTable table);

    // The handler of `key`; nullptr when there is none.
    [[nodiscard]] const CommandFn* find(std::string_view key) const;
    // Whether any command was added for the set `set`.
    [[nodiscard]] bool has_set(std::string_view set) const;
    // Every key, in key order.
    [[nodiscard]] std::vector<std::string> keys() const;

    // "plugin:<set>|<command>".
    [[nodiscard]] static std::string key(std::string_view set, std::string_view command);

private:
    std::map<std::string, CommandFn, std::less<>> handlers_;
    std::map<std::string, std::size_t, std::less<>> sets_;  // how many commands each set has
};

}  // namespace qs
