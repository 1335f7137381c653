// A facility extends the window shell: it can read its settings at start, add scripts to every page,
// veto navigations, give commands called as "plugin:<name>|<command>", and act at exit.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/command_registry.hpp"
#include "support/result.hpp"

namespace qs {

class Platform;

class Facility {
public:
    virtual ~Facility() = default;

    [[nodiscard]] virtual std::string_view name() const = 0;

    // Called once, in registration order, before any window exists. `settings` is the entry under
    // the facility's name, or null. An error stops the application.
    virtual Result<void> initialize(const nlohmann::json* settings, Platform& platform) = 0;

    // Scripts added to every document, before the page's own scripts.
    [[nodiscard]] virtual std::vector<std::string> page_scripts() const { return {}; }

    // Whether a navigation of a web view to `url` may go ahead.
    virtual bool allow_navigation(std::string_view /*url*/) { return true; }

    // The facility's commands, asked once when the registry is built. Their handlers may use the
    // facility for as long as it lives, which is as long as the registry.
    virtual CommandTable commands() = 0;

    // The application is about to end.
    virtual void on_exit() {}
};

}  // namespace qs
