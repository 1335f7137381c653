// The system's word that the network is back, from the network list manager's connectivity events.
#pragma once

#include <functional>
#include <memory>

#include "platform/win32/com_ptr.hpp"
#include "platform/win32/win32_api.hpp"

namespace qs::win32 {

class NetworkWatch {
public:
    // Starts listening on the calling thread (a single-threaded apartment, so the events arrive
    // through its message loop). Null when the system offers no network list manager or no
    // connectivity events: then nothing is ever reported.
    static std::unique_ptr<NetworkWatch> start(std::function<void()> on_available);
    ~NetworkWatch();
    NetworkWatch(const NetworkWatch&) = delete;
    NetworkWatch& operator=(const NetworkWatch&) = delete;

private:
    NetworkWatch() = default;

    ComPtr<IConnectionPoint> point_;
    ComPtr<IUnknown> sink_;
    DWORD cookie_ = 0;
};

}  // namespace qs::win32
