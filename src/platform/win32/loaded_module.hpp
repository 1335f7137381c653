// A DLL the program loads itself: freed when its holder goes.
#pragma once

#include <utility>

#include "platform/win32/win32_api.hpp"

namespace qs::win32 {

class LoadedModule {
public:
    LoadedModule() = default;
    // A DLL of the system, from the system folder only: never a same-named file elsewhere.
    static LoadedModule system(const wchar_t* name) noexcept {
        return LoadedModule(::LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    }
    // A DLL at this full path.
    static LoadedModule at(const wchar_t* path) noexcept { return LoadedModule(::LoadLibraryW(path)); }

    ~LoadedModule() {
        if (module_ != nullptr) ::FreeLibrary(module_);
    }
    LoadedModule(LoadedModule&& other) noexcept : module_(std::exchange(other.module_, nullptr)) {}
    LoadedModule& operator=(LoadedModule other) noexcept {
        std::swap(module_, other.module_);
        return *this;
    }
    LoadedModule(const LoadedModule&) = delete;

    [[nodiscard]] HMODULE get() const noexcept { return module_; }
    explicit operator bool() const noexcept { return module_ != nullptr; }

private:
    explicit LoadedModule(HMODULE module) noexcept : module_(module) {}
    HMODULE module_ = nullptr;
};

// The function `name` of `module` as type `Fn`, or null.
template <typename Fn>
Fn module_function(HMODULE module, const char* name) noexcept {
    if (module == nullptr) return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

}  // namespace qs::win32
