// SPDX-License-Identifier: MIT
// The exit codes of prax-host, and the failure that carries one to main.
#pragma once

#include <stdexcept>
#include <string>

namespace praxhost {

enum ExitCode : int {
    ExitSuccess = 0,
    ExitFailure = 1,         // the service failed (start threw, an event call threw)
    ExitUsage = 2,           // bad options, an unreadable or malformed script or functions file
    ExitLibrary = 3,         // the library is missing, does not load, lacks a symbol or has a bad version
    ExitSettings = 4,        // the settings file cannot be read or written
    ExitNoPostAccepted = 5,  // the session was played, but the collection service took none of its events
    ExitSignalBase = 128,    // plus the signal's number: SIGINT, SIGTERM or SIGHUP ended the session early
};

class HostFailure : public std::runtime_error {
public:
    HostFailure(ExitCode code, const std::string& message) : std::runtime_error(message), code_(code) {}
    ExitCode code() const noexcept { return code_; }

private:
    ExitCode code_;
};

}  // namespace praxhost
