// SPDX-License-Identifier: MIT
// A small tmpfs mounted on a fresh folder for one test, to make a full or a read-only file
// system; unmounted and removed at the end. Mounting needs root: when it is refused,
// mounted() is false and reason() says why, for the test's skip message.
#pragma once

#include <cstddef>
#include <string>

namespace krprax::test {

class ScratchMount {
public:
    explicit ScratchMount(std::size_t bytes);
    ~ScratchMount();
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& reason() const { return reason_; }
    const std::string& path() const { return path_; }

    // Takes every free block with a filler file, so the next write fails with ENOSPC.
    void fill() const;
    void makeReadOnly() const;

private:
    std::string path_;
    bool mounted_ = false;
    std::string reason_;
};

}  // namespace krprax::test
