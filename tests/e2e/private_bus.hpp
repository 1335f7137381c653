// A D-Bus message bus of a test's own, so that nothing touches the user's session bus.
#pragma once

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qs::e2e {

// A D-Bus message bus of the test's own (dbus-daemon), for the life of the object: nothing here
// touches the session bus of the user running the tests.
class PrivateBus {
public:
    explicit PrivateBus(const std::filesystem::path& folder) {
        const auto config = folder / "bus.conf";
        std::ofstream(config)
            << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)"
            << folder.string() << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        const std::string config_arg = "--config-file=" + config.string();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fds[1], 3);
            ::execlp("dbus-daemon", "dbus-daemon", config_arg.c_str(), "--nofork", "--print-address=3",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') address_ += c;
        ::close(fds[0]);
        if (address_.empty())
            throw std::runtime_error("dbus-daemon did not start (is dbus-daemon installed?)");
    }
    ~PrivateBus() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    [[nodiscard]] const std::string& address() const noexcept { return address_; }

private:
    pid_t pid_ = -1;
    std::string address_;
};

}  // namespace qs::e2e
