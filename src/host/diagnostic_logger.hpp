// SPDX-License-Identifier: MIT
// Host diagnostic loggers: named, with a mask of enabled level bits set by the host.
// The library relies on it to write its trace and errors under its own logger names, to
// ask cheaply whether a level is enabled before building a line, and to log from any
// thread, including while the process exits.
#pragma once

#include <atomic>
#include <memory>
#include <sstream>
#include <string>

namespace foundation::core::log {

// Level bits used by this system.
constexpr unsigned traceLevel = 1;
constexpr unsigned exceptionLevel = 16;

template <class CharT>
class basic_diagnostic_logger;

template <>
class basic_diagnostic_logger<char> {
public:
    explicit basic_diagnostic_logger(const std::string& name);
    ~basic_diagnostic_logger();
    basic_diagnostic_logger(const basic_diagnostic_logger&) = delete;
    basic_diagnostic_logger& operator=(const basic_diagnostic_logger&) = delete;

    const std::string& name() const noexcept { return name_; }
    bool isEnabled(unsigned level) const noexcept { return (mask_->load(std::memory_order_relaxed) & level) != 0; }

    // Streams the pieces into one record only when the level is enabled.
    template <class... Pieces>
    void log(unsigned level, const Pieces&... pieces) const
    {
        if (!isEnabled(level)) {
            return;
        }
        std::ostringstream text;
        (text << ... << pieces);
        write(level, text.str());
    }

    void write(unsigned level, const std::string& text) const;

private:
    struct Impl;
    std::string name_;
    const std::atomic<unsigned>* mask_;
    std::unique_ptr<Impl> impl_;
};

using diagnostic_logger = basic_diagnostic_logger<char>;

}  // namespace foundation::core::log
