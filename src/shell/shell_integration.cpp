#include "shell/shell_integration.hpp"

#include <algorithm>

#include <re2/re2.h>

#include "platform/platform.hpp"
#include "shell/call_arguments.hpp"
#include "shell/page_scripts.hpp"
#include "support/fatal_stop.hpp"
#include "support/url.hpp"

namespace qs {

ShellIntegration::ShellIntegration(Opener opener) : opener_(std::move(opener)) {}
ShellIntegration::~ShellIntegration() = default;

Result<void> ShellIntegration::initialize(const nlohmann::json* settings, Platform& platform) {
    const nlohmann::json* open = nullptr;
    if (settings && settings->is_object()) {
        auto it = settings->find("open");
        if (it != settings->end()) open = &*it;
    }
    if (open && open->is_string()) {
        // Built piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "literal" + string.
        std::string anchored(1, '^');
        anchored += open->get_ref<const std::string&>();
        anchored += '$';
        pattern_text_ = std::move(anchored);
    } else {
        pattern_text_ = std::string(kDefaultOpenPattern);
    }
    RE2::Options options;
    options.set_log_errors(false);
    pattern_ = std::make_unique<re2::RE2>(pattern_text_, options);
    if (!pattern_->ok()) fatal_stop("invalid regex " + pattern_text_ + ": " + pattern_->error());

    if (!opener_) {
        opener_ = [&platform](const std::string& target) {
            return platform.open_with_default_handler(target);
        };
    }
    return {};
}

std::vector<std::string> ShellIntegration::page_scripts() const { return {link_interceptor_script()}; }

CommandTable ShellIntegration::commands() {
    // `execute`, `spawn`, `stdin_write` and `kill` are refused by the access policy for every page;
    // this facility does not start programs at all, so only `open` is served.
    return {{"open", [this](PageCall& call) { open(call); }}};
}

void ShellIntegration::open(PageCall& call) {
    auto target = text_argument(call.arguments, "open", "path");
    if (!target) {
        call.reply.reject(invalid_args_text("open", "path", target.error()));
        return;
    }
    const std::string refusal =
        "Scoped command argument at position 0 was found, but failed regex validation " + pattern_text_;
    if (!re2::RE2::PartialMatch(*target, *pattern_)) {
        call.reply.reject(refusal);
        return;
    }
    // The pattern need not reach the end of the target ("." stops at a line break), so what the
    // system is handed must be exactly what was checked: an absolute URL without control characters,
    // passed on as the URL parser writes it.
    const bool has_control = std::any_of(target->begin(), target->end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
    auto url = has_control ? Result<Url>(make_error("control character")) : Url::parse(*target);
    if (!url) {
        call.reply.reject(refusal);
        return;
    }
    if (auto opened = opener_(url->href()); !opened) {
        call.reply.reject(opened.error());
        return;
    }
    call.reply.resolve(nullptr);
}

}  // namespace qs
