// The window shell's own OLE drop target for the web view's windows. Files dragged over the web
// view are reported to its owner, and the drop never reaches the engine, which would otherwise open
// a dropped file in place of the page.
#pragma once

#include <functional>
#include <vector>

#include "platform/platform.hpp"
#include "platform/win32/com_object.hpp"
#include "platform/win32/com_ptr.hpp"
#include "platform/win32/win32_api.hpp"

namespace qs::win32 {

class FileDropTarget final : public ComObject<ComInterface<IDropTarget, IID_IDropTarget>> {
public:
    using Report = std::function<void(const DragEvent&)>;

    // Positions are reported relative to `origin`'s client area.
    static ComPtr<FileDropTarget> make(HWND origin, Report report);

    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL point, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragLeave() override;
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;

private:
    FileDropTarget(HWND origin, Report report) : origin_(origin), report_(std::move(report)) {}
    ~FileDropTarget() override = default;

    void report(DragEvent::Phase phase, POINTL point);

    HWND origin_;
    Report report_;
    // The files of the drag under way; empty when what is dragged holds no files, which is then
    // refused and not reported.
    std::vector<std::string> paths_;
};

// Registers `target` as the drop target of `window`, in place of one the engine registered.
// False when the window refuses it (it belongs to another process, or OLE is not initialised).
bool register_drop_target(HWND window, IDropTarget* target);

}  // namespace qs::win32
