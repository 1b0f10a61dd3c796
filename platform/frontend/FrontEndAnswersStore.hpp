// SPDX-License-Identifier: MIT
// The front-end answers a host set, shared between the setting thread and the readers.
#pragma once

#include <krprax/platform/control.hpp>

#include <cstdint>
#include <memory>

namespace krprax::platform {

// An immutable snapshot: readers keep what they got even while the host sets new answers.
std::shared_ptr<const FrontEndAnswers> currentFrontEndAnswers();

// Changes whenever the host sets new answers, so a reader may keep what it derived from a
// snapshot for as long as this stays the same.
std::uint64_t frontEndAnswersGeneration() noexcept;

// The built-in name of data stream 0 to 10.
const std::string& defaultDataStreamName(std::size_t stream);

}  // namespace krprax::platform
