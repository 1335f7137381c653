// A folder that holds one user's private data (the web view's profile: its cookies and storage).
// One implementation each in private_folder_posix.cpp and private_folder_win32.cpp.
#pragma once

#include "support/file_path.hpp"
#include "support/result.hpp"

namespace qs {

// Creates `folder` and any missing parents. On POSIX systems the folder itself gets mode 0700
// whatever the umask, and an existing folder of this user's that others may read or enter is
// tightened to 0700; one of another user's is left alone. On Windows a folder under the user's
// profile is private by its inherited access list, and nothing more is done.
Result<void> create_private_folder(const FilePath& folder);

}  // namespace qs
