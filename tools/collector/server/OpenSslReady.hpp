// SPDX-License-Identifier: MIT
// OpenSSL made ready without its exit-time clean-up. A collector running inside another
// program (a test's, beside a host's worker) may still be closing a TLS connection on its
// server thread while that program exits: the clean-up would free the locks it holds. The
// first initialisation in a process decides, so a collector makes it before it touches
// OpenSSL; the platform's HTTP client does the same.
#pragma once

namespace krprax::collector {

struct OpenSslReady {
    OpenSslReady();
};

}  // namespace krprax::collector
