// SPDX-License-Identifier: MIT
// The platform's own tests set and unset environment variables with the conformance kit's
// scoped environment: one piece, where the two would otherwise drift apart.
#pragma once

#include "conformance/kit/ScopedEnvironment.hpp"

namespace krprax::test {

using conformance::ScopedEnvironment;

}  // namespace krprax::test
