// The WebView2 SDK's header, after the Windows headers as this backend includes them.
#pragma once

#include "platform/win32/win32_api.hpp"
// clang-format off
#include <WebView2.h>
// clang-format on
