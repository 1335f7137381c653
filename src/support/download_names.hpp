// The file names downloads are saved under: a name the page or the server suggests, made safe to
// put in a folder, and numbered the way browsers number a name that is taken ("answer (1).txt").
// Pure text work; the caller looks at the folder.
#pragma once

#include <string>
#include <string_view>

namespace qs {

// The name to save a download from `uri` under. `suggested` is the engine's suggestion (from the
// server's Content-Disposition, the link's `download` attribute or the address); `mime_type` is the
// response's type. Path separators and control characters become '_', leading dots and spaces
// and trailing dots and spaces go, and a name longer than a file system takes is shortened before
// its extension. A `data:` or `blob:` address names nothing a user would want (its base64 tail,
// an identifier), so a name taken from it gives way to "download" with the type's extension; so
// does a name with nothing left.
std::string download_file_name(std::string_view suggested, std::string_view uri, std::string_view mime_type);

// `name` with " (n)" put before its extension: "answer.txt" → "answer (2).txt",
// "backup.tar.gz" → "backup (2).tar.gz", "README" → "README (2)". `n` 0 is the name itself.
std::string numbered_file_name(std::string_view name, int n);

// The usual extension (with its dot) of a MIME type ("image/png" → ".png"); empty when unknown.
std::string_view extension_for_mime_type(std::string_view mime_type);

}  // namespace qs
