// SPDX-License-Identifier: MIT
// Host preferences and run mode.
// The library relies on it for the proxy type the user chose, and to know whether the
// host runs standalone (no installation settings, so no installation id).
#pragma once

// A newly malloc'ed NUL-terminated value (its first character names the value's type,
// e.g. "Btrue"), or a null pointer when the preference is not set. Release with free.
char* svGetPref(const char* name);

// True when the application runs without an installation's settings.
bool svIsStandaloneMode();
