// COM objects for the WebView2 completion and event handlers: one class template, one std::function.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "platform/guarded_entry.hpp"
#include "platform/win32/com_object.hpp"
#include "platform/win32/com_ptr.hpp"

namespace qs::win32 {

// `Interface` is a handler interface with one method, Invoke(Args...).
template <typename Interface, const IID& kInterfaceId, typename... Args>
class ComCallback final : public ComObject<ComInterface<Interface, kInterfaceId>> {
public:
    using Function = std::function<HRESULT(Args...)>;

    static ComPtr<Interface> make(Function function) {
        return ComPtr<Interface>::adopt(new ComCallback(std::move(function)));
    }

    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
        // The function may remove this handler from its source, which may release it: it stays alive
        // until the call is over.
        const ComPtr<Interface> keep(this);
        return guarded_entry([&] { return function_(args...); });
    }

private:
    explicit ComCallback(Function function) : function_(std::move(function)) {}
    ~ComCallback() override = default;

    Function function_;
};

}  // namespace qs::win32
