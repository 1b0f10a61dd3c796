// SPDX-License-Identifier: MIT
// Host preferences and run mode.
#pragma once

// A newly malloc'ed NUL-terminated value (its first character names the value's type,
// e.g. "Btrue"), or a null pointer when the preference is not set. Release with free.
char* svGetPref(const char* name);

// True when the application runs without an installation's settings.
bool svIsStandaloneMode();
