// A drag of files, played through OLE as the shell plays one: a data object with a CF_HDROP file
// list, and a drop source that lets the cursor rest over the target for a few turns of the drag
// loop before it drops or gives up.
#pragma once

#include <string>
#include <vector>

#include <ole2.h>

#include "support/windows_headers.hpp"

namespace qs::wintest {

struct DragResult {
    HRESULT hr = E_FAIL;  // DoDragDrop's answer: DRAGDROP_S_DROP or DRAGDROP_S_CANCEL
    DWORD effect = DROPEFFECT_NONE;
};

// Puts the cursor at `at` (screen coordinates) and drags `paths` there. `drop`: whether the drag
// ends with a drop or is cancelled. OLE must be initialised on the calling thread.
DragResult drag_files(POINT at, const std::vector<std::wstring>& paths, bool drop);

}  // namespace qs::wintest
