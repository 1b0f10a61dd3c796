// SPDX-License-Identifier: MIT
// Marks the few symbols the shared library exports; everything else is hidden.
#pragma once

#define KRPRAX_EXPORT __attribute__((visibility("default")))
