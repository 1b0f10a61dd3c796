// SPDX-License-Identifier: MIT
// Replaces a file's contents whole or not at all, and durably: after a return the new
// contents survive a crash; after an exception the file is as it was.
#pragma once

#include <string>

namespace krprax::platform {

// The contents go to a fresh, exclusively created file in the same folder
// (saveTemporaryTemplate), which is flushed to disk and renamed over the file; the folder
// is flushed after the rename.
// An existing file keeps its permission bits; a new file is private to its owner (0600).
// Refuses a file that is a symbolic link or that this process may not write. Throws
// std::runtime_error with the reason.
void replaceFileContents(const std::string& file, const std::string& contents);

}  // namespace krprax::platform
