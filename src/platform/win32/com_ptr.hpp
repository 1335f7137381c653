// An owning reference to a COM object.
#pragma once

#include <utility>

#include "platform/win32/win32_api.hpp"

namespace qs::win32 {

template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    // Takes an additional reference to `object`.
    explicit ComPtr(T* object) noexcept : ptr_(object) {
        if (ptr_) ptr_->AddRef();
    }
    ComPtr(const ComPtr& other) noexcept : ComPtr(other.ptr_) {}
    ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(ptr_, other.ptr_);
        return *this;
    }
    ~ComPtr() { reset(); }

    // Takes over a reference the caller already owns (a fresh object, an out parameter).
    static ComPtr adopt(T* object) noexcept {
        ComPtr p;
        p.ptr_ = object;
        return p;
    }

    void reset() noexcept {
        if (T* old = std::exchange(ptr_, nullptr)) old->Release();
    }
    // For out parameters: drops the current reference and hands out the slot.
    T** put() noexcept {
        reset();
        return &ptr_;
    }

    // The object's interface `iid`, or nothing.
    template <typename U>
    ComPtr<U> query(const IID& iid) const noexcept {
        ComPtr<U> result;
        if (ptr_) ptr_->QueryInterface(iid, reinterpret_cast<void**>(result.put()));
        return result;
    }

    [[nodiscard]] T* get() const noexcept { return ptr_; }
    T* operator->() const noexcept { return ptr_; }
    explicit operator bool() const noexcept { return ptr_ != nullptr; }

private:
    T* ptr_ = nullptr;
};

}  // namespace qs::win32
