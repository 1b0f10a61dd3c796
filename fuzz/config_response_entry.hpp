// Any body of a 200 answer: refused, rejected by the reader or the settings writer with an
// exception, or written; never a crash, a stack overflow or an access out of bounds.
#pragma once

#include "config/processResponse.hpp"
#include "host/settings.hpp"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>

namespace krprax::fuzz {

inline int configResponseEntry(const std::uint8_t* data, std::size_t size)
{
    std::istringstream body(std::string(reinterpret_cast<const char*>(data), size));
    try {
        prax::detail::processResponse(200, body);
    } catch (const std::exception&) {
        // Parse errors, bad paths, bad data and unknown types are the walk's own failures.
    }
    // Keep the store from growing across runs.
    settings::core::Settings::getSettingsRoot(settings::core::BlessedContextID)->clear();
    return 0;
}

}  // namespace krprax::fuzz
