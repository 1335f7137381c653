// Notices to the user through the desktop's notification service (org.freedesktop.Notifications on
// the session bus): one notice that can be updated in place, with buttons whose choice comes back.
// Without a notification service the notice is written to standard error instead, so that it is
// not lost.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qs::gtk {

struct NoticeText {
    std::string summary;
    std::string body;
    // The buttons, as (key, label); the key is what the choice reports.
    std::vector<std::pair<std::string, std::string>> actions;
    // A progress bar at this percentage; none when negative.
    int progress = -1;
};

// One notice on the desktop. The first show() puts it up, later ones replace it in place. The
// notice stays on the desktop (and its buttons keep working) after this object is gone.
class DesktopNotice {
public:
    // `on_action` is called on the main loop with the key of the button the user picks.
    explicit DesktopNotice(std::function<void(const std::string& key)> on_action);
    ~DesktopNotice();
    DesktopNotice(const DesktopNotice&) = delete;
    DesktopNotice& operator=(const DesktopNotice&) = delete;

    void show(NoticeText text);

    struct State;

private:
    std::shared_ptr<State> state_;
};

// Whether the user reads Chinese: the first language the locale variables name.
bool user_prefers_chinese();

}  // namespace qs::gtk
