// SPDX-License-Identifier: MIT
#pragma once

namespace krprax::test {

// Unsets every variable that names a proxy or its credentials (the host's own and the
// system's), so that a test chooses its proxy itself, whatever the shell running it had set.
void clearProxyEnvironment();

}  // namespace krprax::test
