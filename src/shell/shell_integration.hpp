// The shell-integration facility ("shell"): opens links with the system's default handler and
// sends "_blank" link clicks there instead of navigating the window.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "shell/facility.hpp"

namespace re2 {
class RE2;
}

namespace qs {

class ShellIntegration final : public Facility {
public:
    // Opens a target with the default handler; tests replace it to record the call.
    using Opener = std::function<Result<void>(const std::string& target)>;

    static constexpr std::string_view kName = "shell";
    // Targets `open` accepts when the settings give no expression of their own.
    static constexpr std::string_view kDefaultOpenPattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

    // Without an opener, targets go to the platform's default-handler launch.
    explicit ShellIntegration(Opener opener = nullptr);
    ~ShellIntegration() override;

    [[nodiscard]] std::string_view name() const override { return kName; }
    // Reads the `open` setting: a text P accepts only targets matching "^P$" as a whole (an
    // expression that does not compile is a fatal stop); anything else gives the default pattern.
    Result<void> initialize(const nlohmann::json* settings, Platform& platform) override;
    [[nodiscard]] std::vector<std::string> page_scripts() const override;
    CommandTable commands() override;
    // Programs are never started by this facility, so there are no children to end.
    void on_exit() override {}

    [[nodiscard]] const std::string& open_pattern() const noexcept { return pattern_text_; }

private:
    void open(PageCall& call);

    Opener opener_;
    std::string pattern_text_;
    std::unique_ptr<re2::RE2> pattern_;
};

}  // namespace qs
