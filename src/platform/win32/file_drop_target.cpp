/*
 * Turns the OLE calls of a drag over a window into drag events for one callback. DragEnter reads
 * the file paths into paths_, DragOver goes by that list, and DragLeave and Drop empty it. The
 * same list decides the effect written back, so a drag without files gets DROPEFFECT_NONE and no
 * event.
 */
#include "platform/win32/file_drop_target.hpp"

#include <string>

#include "platform/win32/com_callback.hpp"
#include "support/utf16.hpp"

namespace qs::win32 {
namespace {

// The paths of the files in `data` (a shell file list, CF_HDROP); empty when it holds none.
std::vector<std::string> dropped_paths(IDataObject* data) {
    std::vector<std::string> paths;
    if (data == nullptr) return paths;
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (FAILED(data->GetData(&format, &medium))) return paths;
    if (medium.tymed == TYMED_HGLOBAL) {
        if (auto* drop = static_cast<HDROP>(::GlobalLock(medium.hGlobal))) {
            const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
            for (UINT i = 0; i < count; ++i) {
                const UINT length = ::DragQueryFileW(drop, i, nullptr, 0);
                std::wstring path(length, L'\0');
                // The length leaves out the terminator, so the call gets room for one more: a path
                // of 8 characters is read with a size of 9, the null landing on the string's own
                // terminator. An entry that can't be read in full is skipped and the others are
                // kept.
                if (length == 0 || ::DragQueryFileW(drop, i, path.data(), length + 1) != length) continue;
                if (auto utf8 = to_utf8(path)) paths.push_back(std::move(*utf8));
            }
            ::GlobalUnlock(medium.hGlobal);
        }
    }
    ::ReleaseStgMedium(&medium);
    return paths;
}

}  // namespace

ComPtr<FileDropTarget> FileDropTarget::make(HWND origin, Report report) {
    return ComPtr<FileDropTarget>::adopt(new FileDropTarget(origin, std::move(report)));
}

void FileDropTarget::report(DragEvent::Phase phase, POINTL point) {
    // OLE gives the point in screen coordinates.
    POINT client{point.x, point.y};
    ::ScreenToClient(origin_, &client);
    DragEvent event;
    event.phase = phase;
    event.paths = paths_;
    event.position = PhysicalPosition{client.x, client.y};
    report_(event);
}

HRESULT STDMETHODCALLTYPE FileDropTarget::DragEnter(IDataObject* data, DWORD /*keys*/, POINTL point,
                                                    DWORD* effect) {
    return guarded_entry([&] {
        if (effect == nullptr) return E_INVALIDARG;
        paths_ = dropped_paths(data);
        *effect = paths_.empty() ? DROPEFFECT_NONE : DROPEFFECT_COPY;
        if (!paths_.empty()) report(DragEvent::Phase::kEnter, point);
        return S_OK;
    });
}

// OLE passes no data object here, so the answer rests on what DragEnter stored.
HRESULT STDMETHODCALLTYPE FileDropTarget::DragOver(DWORD /*keys*/, POINTL point, DWORD* effect) {
    return guarded_entry([&] {
        if (effect == nullptr) return E_INVALIDARG;
        *effect = paths_.empty() ? DROPEFFECT_NONE : DROPEFFECT_COPY;
        if (!paths_.empty()) report(DragEvent::Phase::kOver, point);
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE FileDropTarget::DragLeave() {
    return guarded_entry([&] {
        if (!paths_.empty()) {
            // Emptied before the callback runs; the event carries neither paths nor a position
            // from here.
            paths_.clear();
            DragEvent event;
            event.phase = DragEvent::Phase::kLeave;
            report_(event);
        }
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE FileDropTarget::Drop(IDataObject* data, DWORD /*keys*/, POINTL point,
                                               DWORD* effect) {
    return guarded_entry([&] {
        if (effect == nullptr) return E_INVALIDARG;
        paths_ = dropped_paths(data);
        *effect = paths_.empty() ? DROPEFFECT_NONE : DROPEFFECT_COPY;
        if (!paths_.empty()) report(DragEvent::Phase::kDrop, point);
        // A drop ends the drag without a DragLeave, so the list is emptied here, after report has
        // copied it into the event.
        paths_.clear();
        return S_OK;
    });
}

bool register_drop_target(HWND window, IDropTarget* target) {
    HRESULT hr = ::RegisterDragDrop(window, target);
    // A window holds one drop target at a time, so the present one has to be revoked before the
    // second try.
    if (hr == DRAGDROP_E_ALREADYREGISTERED) {
        ::RevokeDragDrop(window);
        hr = ::RegisterDragDrop(window, target);
    }
    return SUCCEEDED(hr);
}

}  // namespace qs::win32
