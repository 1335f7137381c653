/*
 * Runs one synchronous OLE drag without real mouse input. The drag loop asks the source on each
 * turn whether to go on, while the target under the cursor queries the data object and may fetch
 * the paths as a freshly built global memory block. The source's turn count alone ends the drag,
 * unless Escape cancels it first, so each drag needs a new source.
 */
#include "ole_drag.hpp"

#include <cstring>

#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>

#include "platform/win32/com_object.hpp"
#include "platform/win32/com_ptr.hpp"

namespace qs::wintest {
namespace {

using win32::ComInterface;
using win32::ComObject;
using win32::ComPtr;

FORMATETC file_list_format() { return FORMATETC{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}; }

// DROPFILES followed by the paths, each ended by a NUL, and one more NUL.
HGLOBAL make_file_list(const std::vector<std::wstring>& paths) {
    std::wstring names;
    for (const auto& path : paths) {
        names += path;
        names += L'\0';
    }
    names += L'\0';
    // Sizes are in bytes, while names counts wchar_t: the single path C:\a gives 4 characters and
    // 2 NULs, so 12 bytes follow the header.
    const SIZE_T bytes = sizeof(DROPFILES) + names.size() * sizeof(wchar_t);
    HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    if (memory == nullptr) return nullptr;
    auto* header = static_cast<DROPFILES*>(::GlobalLock(memory));
    // pFiles is the offset from the start of the block to the first path, and fWide marks the
    // paths as UTF-16; the copy below must start at that same offset.
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(header) + sizeof(DROPFILES), names.data(),
                names.size() * sizeof(wchar_t));
    ::GlobalUnlock(memory);
    return memory;
}

class FileList final : public ComObject<ComInterface<IDataObject, IID_IDataObject>> {
public:
    explicit FileList(std::vector<std::wstring> paths) : paths_(std::move(paths)) {}

    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
        if (format == nullptr || medium == nullptr) return E_INVALIDARG;
        if (QueryGetData(format) != S_OK) return DV_E_FORMATETC;
        medium->tymed = TYMED_HGLOBAL;
        // Each call builds a new block, because a null pUnkForRelease leaves the receiver to free
        // it through ReleaseStgMedium.
        medium->hGlobal = make_file_list(paths_);
        medium->pUnkForRelease = nullptr;
        return medium->hGlobal != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
        if (format == nullptr) return E_INVALIDARG;
        // tymed is a bit mask, so a caller that accepts several media still matches as long as
        // global memory is among them.
        return format->cfFormat == CF_HDROP && (format->tymed & TYMED_HGLOBAL) != 0 ? S_OK : DV_E_FORMATETC;
    }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
        if (out != nullptr) out->ptd = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
        if (direction != DATADIR_GET) return E_NOTIMPL;
        FORMATETC format = file_list_format();
        return ::SHCreateStdEnumFmtEtc(1, &format, out);
    }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
    std::vector<std::wstring> paths_;
};

// Keeps the drag going for a few turns of the loop (each of which reports the cursor to the
// target), then ends it.
class RestingSource final : public ComObject<ComInterface<IDropSource, IID_IDropSource>> {
public:
    explicit RestingSource(bool drop) : drop_(drop) {}

    // The key state is ignored, so no mouse button has to be held. Calls 1 to 5 continue and the
    // sixth drops or cancels.
    HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD) override {
        if (escape) return DRAGDROP_S_CANCEL;
        if (++turns_ < kTurns) return S_OK;
        return drop_ ? DRAGDROP_S_DROP : DRAGDROP_S_CANCEL;
    }
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }

private:
    static constexpr int kTurns = 6;
    bool drop_;
    int turns_ = 0;
};

}  // namespace

DragResult drag_files(POINT at, const std::vector<std::wstring>& paths, bool drop) {
    ::SetCursorPos(at.x, at.y);
    // Both objects are held here until DoDragDrop returns, which it does only once the source has
    // ended the drag or the drag has failed.
    const auto data = ComPtr<FileList>::adopt(new FileList(paths));
    const auto source = ComPtr<RestingSource>::adopt(new RestingSource(drop));
    DragResult result;
    result.hr = ::DoDragDrop(data.get(), source.get(), DROPEFFECT_COPY, &result.effect);
    return result;
}

}  // namespace qs::wintest
