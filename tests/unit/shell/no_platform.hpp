// A platform with no windows and no opener, for facilities and the bridge tested without a display.
#pragma once

#include "platform/platform.hpp"

namespace qs::fakes {

class NoPlatform final : public Platform {
public:
    Result<void> initialize() override { return {}; }
    void at_first_turn(std::function<void()>) override {}
    int run() override { return 0; }
    void quit(int) override {}
    Result<std::unique_ptr<NativeWindow>> create_window(const WindowDefinition&, const RgbaImage*,
                                                        WindowEvents&) override {
        return make_error("no windows here");
    }
    [[nodiscard]] std::optional<std::filesystem::path> local_app_data_folder() const override { return {}; }
    Result<void> open_with_default_handler(const std::string&) override { return make_error("no opener here"); }
};

}  // namespace qs::fakes
