/*
 * Turns the network list manager's connectivity events into a callback that runs when a connection
 * returns after there was none. The start function reads the present state and gives it to the
 * sink, then registers the sink on the manager's connection point. The sink compares each event
 * with the state it kept from the one before. The cookie from that registration is what the
 * destructor needs to end it.
 */
#include "platform/win32/network_watch.hpp"

#include <utility>

// clang-format off
#include <ocidl.h>
#include <netlistmgr.h>
// clang-format on

#include "platform/win32/com_callback.hpp"
#include "platform/win32/com_object.hpp"

namespace qs::win32 {
namespace {

// Connected at all, to a local network or beyond.
bool connected(NLM_CONNECTIVITY connectivity) {
    // One of these bits is enough. The NOTRAFFIC flags are not in the mask, so an interface that
    // is up but carries no traffic counts as not connected.
    constexpr int kAny = NLM_CONNECTIVITY_IPV4_SUBNET | NLM_CONNECTIVITY_IPV4_LOCALNETWORK |
                         NLM_CONNECTIVITY_IPV4_INTERNET | NLM_CONNECTIVITY_IPV6_SUBNET |
                         NLM_CONNECTIVITY_IPV6_LOCALNETWORK | NLM_CONNECTIVITY_IPV6_INTERNET;
    return (static_cast<int>(connectivity) & kAny) != 0;
}

class ConnectivitySink final
    : public ComObject<ComInterface<INetworkListManagerEvents, IID_INetworkListManagerEvents>> {
public:
    ConnectivitySink(std::function<void()> on_available, bool available)
        : on_available_(std::move(on_available)), available_(available) {}

    HRESULT STDMETHODCALLTYPE ConnectivityChanged(NLM_CONNECTIVITY connectivity) override {
        // Only the way back from no connection counts; changes between networks do not.
        const bool now = connected(connectivity);
        // Worked out before available_ is overwritten, since it needs the old state: false then
        // true makes one call, true then true makes none.
        const bool back = now && !available_;
        available_ = now;
        if (back && on_available_) guarded_entry([this] { on_available_(); });
        return S_OK;
    }

private:
    std::function<void()> on_available_;
    bool available_;
};

}  // namespace

std::unique_ptr<NetworkWatch> NetworkWatch::start(std::function<void()> on_available) {
    ComPtr<INetworkListManager> manager;
    if (FAILED(::CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL, IID_INetworkListManager,
                                  reinterpret_cast<void**>(manager.put()))) ||
        !manager) {
        return nullptr;
    }
    NLM_CONNECTIVITY connectivity = NLM_CONNECTIVITY_DISCONNECTED;
    // A state that cannot be read counts as connected, so the first event that reports a
    // connection is not mistaken for a return.
    const bool available = FAILED(manager->GetConnectivity(&connectivity)) || connected(connectivity);
    const auto container = manager.query<IConnectionPointContainer>(IID_IConnectionPointContainer);
    if (!container) return nullptr;
    std::unique_ptr<NetworkWatch> watch(new NetworkWatch());
    if (FAILED(container->FindConnectionPoint(IID_INetworkListManagerEvents, watch->point_.put())) ||
        !watch->point_) {
        return nullptr;
    }
    auto sink = ComPtr<ConnectivitySink>::adopt(new ConnectivitySink(std::move(on_available), available));
    watch->sink_ = ComPtr<IUnknown>(static_cast<INetworkListManagerEvents*>(sink.get()));
    if (FAILED(watch->point_->Advise(watch->sink_.get(), &watch->cookie_))) {
        // With the point let go, the destructor of this watch has no registration to end.
        watch->point_ = ComPtr<IConnectionPoint>();
        return nullptr;
    }
    return watch;
}

NetworkWatch::~NetworkWatch() {
    if (point_ && cookie_ != 0) point_->Unadvise(cookie_);
}

}  // namespace qs::win32
