// The IUnknown part of the program's own COM objects: the reference count, and QueryInterface for
// the interfaces an object lists.
#pragma once

#include <atomic>

#include "platform/win32/win32_api.hpp"

namespace qs::win32 {

// One interface an object hands out: `Interface` is one of the object's bases, `kIds` the IIDs it
// answers with that base: the interface's own, and those of the interfaces it extends that callers
// may ask for.
template <typename Interface, const IID&... kIds>
struct ComInterface {
    using Base = Interface;
    static_assert(sizeof...(kIds) > 0, "an interface is handed out for at least one IID");

    template <typename Object>
    static void* find(Object* object, REFIID iid) noexcept {
        return (IsEqualIID(iid, kIds) || ...) ? static_cast<Interface*>(object) : nullptr;
    }
};

// COM interfaces have no virtual destructor by design: an object deletes itself in Release, never
// through an interface pointer, and this class's own destructor is virtual.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// Derive from ComObject<ComInterface<...>, ...> and implement the interfaces' own methods. Objects
// start with one reference, for ComPtr::adopt, and delete themselves when the last one goes.
template <typename First, typename... Rest>
class ComObject : public First::Base, public Rest::Base... {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (IsEqualIID(iid, IID_IUnknown)) {
            *out = static_cast<typename First::Base*>(this);
        } else if (offers(iid)) {
            void* found = First::find(this, iid);
            ((found = found != nullptr ? found : Rest::find(this, iid)), ...);
            *out = found;
        }
        if (*out == nullptr) {
            refused(iid);
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

protected:
    ComObject() = default;
    // Only Release deletes, and through this class: the interfaces have no virtual destructor.
    virtual ~ComObject() = default;

    // Whether the object hands out `iid` now, of those it lists; an object that can play an older
    // version of its interfaces says no to the newer ones here.
    [[nodiscard]] virtual bool offers(REFIID) const { return true; }
    // Hears of each interface asked for and not handed out.
    virtual void refused(REFIID) {}

private:
    std::atomic<ULONG> references_{1};
};

#pragma GCC diagnostic pop

}  // namespace qs::win32
