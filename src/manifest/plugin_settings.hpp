// Settings handed to each facility when it starts, by facility name.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qs {

class PluginSettings {
public:
    // The settings stored under `plugin_name`, or null when there are none (the facility then
    // uses its defaults).
    [[nodiscard]] const nlohmann::json* find(std::string_view plugin_name) const {
        auto it = entries_.find(plugin_name);
        return it == entries_.end() ? nullptr : &it->second;
    }
    void set(std::string plugin_name, nlohmann::json value) {
        entries_[std::move(plugin_name)] = std::move(value);
    }
    [[nodiscard]] bool empty() const noexcept { return entries_.empty(); }
    [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }

private:
    std::map<std::string, nlohmann::json, std::less<>> entries_;
};

}  // namespace qs
