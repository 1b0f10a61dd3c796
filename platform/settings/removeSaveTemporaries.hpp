// SPDX-License-Identifier: MIT
// The temporary copies a save writes beside a settings file, and their removal: a save
// killed between creating its copy and renaming it over the file leaves the copy behind.
#pragma once

#include <string>

namespace krprax::platform {

// mkostemp's template for a save's copy of `file`: "FILE.save-XXXXXX". The marker keeps the
// form apart from names people give their own files ("settings.xml.backup").
std::string saveTemporaryTemplate(const std::string& file);

// Removes every regular file beside `file` named exactly as a save names its copy, the
// six characters being the letters and digits mkostemp writes. A link, a folder or any
// other name is left alone, and nothing is followed. Only the holder of the settings lock
// may call it: saves run under that lock, so no copy removed is one still being written.
// Best effort: what cannot be listed or removed stays, and nothing is reported.
void removeSaveTemporaries(const std::string& file) noexcept;

}  // namespace krprax::platform
