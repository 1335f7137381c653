// The Windows headers, included one way everywhere in this backend.
#pragma once

// clang-format off
#include "support/windows_headers.hpp"
#include <objbase.h>
#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <commctrl.h>
// clang-format on
