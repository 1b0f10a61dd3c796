// SPDX-License-Identifier: MIT
// Any body of a 200 answer: refused, rejected by the settings writer with an exception, or
// written; never a crash, a stack overflow or an access out of bounds, and a refused body
// writes nothing at all.
#pragma once

#include "config/checkedUtf8Document.hpp"
#include "config/processResponse.hpp"
#include <krprax/host/settings.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>

namespace krprax::fuzz {

inline int configResponseEntry(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    bool refused = false;
    std::istringstream body(text);
    try {
        prax::detail::processResponse(200, body);
    } catch (const prax::detail::RefusedXmlDocument&) {
        refused = true;
    } catch (const std::exception&) {
        // Bad paths, bad data and unknown types are the walk's own failures.
    }
    const auto root = settings::core::Settings::getSettingsRoot(settings::core::BlessedContextID);
    if (refused && !(root->childNames().empty() && root->keys().empty())) {
        std::fprintf(stderr, "a refused configuration document wrote settings\n");
        std::abort();
    }
    // Keep the store from growing across runs.
    root->clear();
    return 0;
}

}  // namespace krprax::fuzz
