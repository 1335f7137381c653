/*
 * Builds a flat lookup from command tables: `add_set` joins set and command names into full
 * `plugin:` keys, and `find` and `has_set` answer later lookups from the two maps it fills.
 * `run_command` works apart from those maps, on a plain table.
 */
#include "shell/command_registry.hpp"

#include "support/fatal_stop.hpp"

namespace qs {

bool run_command(const CommandTable& table, PageCall& call) {
    for (const NamedCommand& command : table) {
        if (command.name != call.command) continue;
        command.run(call);
        return true;
    }
    return false;
}

std::string CommandRegistry::key(std::string_view set, std::string_view command) {
    std::string text;
    // The 8 covers the seven characters of "plugin:" and the bar, so `menu` and `new` reserve 8 +
    // 4 + 3 = 15.
    text.reserve(8 + set.size() + command.size());
    text.append("plugin:").append(set).append("|").append(command);
    return text;
}

void CommandRegistry::add_set(std::string_view set, CommandTable table) {
    std::size_t& count = sets_[std::string(set)];
    for (NamedCommand& command : table) {
        // Only `run` is moved out of the row, so its name stays readable for the message below.
        if (!handlers_.emplace(key(set, command.name), std::move(command.run)).second)
            fatal_stop("the command " + key(set, command.name) + " was registered twice");
        ++count;
    }
}

const CommandFn* CommandRegistry::find(std::string_view key) const {
    const auto found = handlers_.find(key);
    return found == handlers_.end() ? nullptr : &found->second;
}

bool CommandRegistry::has_set(std::string_view set) const { return sets_.find(set) != sets_.end(); }

std::vector<std::string> CommandRegistry::keys() const {
    std::vector<std::string> all;
    all.reserve(handlers_.size());
    for (const auto& [key, handler] : handlers_) all.push_back(key);
    return all;
}

}  // namespace qs
