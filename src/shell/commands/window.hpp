// What the `window` and `webview` sets share: which window or web view a call acts on.
// docs/commands.md describes each command. A command that acts on a window takes its label
// (`label`) and otherwise acts on the calling window; each window has one web view, labelled as its
// window.
#pragma once

#include <optional>
#include <string>

#include "shell/page_call.hpp"

namespace qs {

// The label under `label`, or `own` (the caller's) when the call names none. Rejects the call and
// gives nullopt for arguments that are not an object or a label that is not a text.
std::optional<std::string> target_label(PageCall& call, const std::string& own);

}  // namespace qs
