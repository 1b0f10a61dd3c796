// SPDX-License-Identifier: MIT
#include "support/ScratchMount.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace krprax::test {

// Makes a unique folder and tries to mount a size-limited tmpfs on it. A failed mkdtemp throws,
// while a refused mount is only noted in reason_, so the caller must check mounted() before using
// fill or makeReadOnly. The destructor unmounts before rmdir, because a mount point cannot be
// removed.
ScratchMount::ScratchMount(std::size_t bytes)
{
    std::string pattern = ::testing::TempDir() + "krprax-mount-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
    }
    path_ = pattern;
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) == 0) {
        mounted_ = true;
    } else {
        reason_ = "cannot mount a tmpfs (needs root): " + std::string(std::strerror(errno));
    }
}

ScratchMount::~ScratchMount()
{
    if (mounted_) {
        ::umount2(path_.c_str(), MNT_DETACH);
    }
    ::rmdir(path_.c_str());
}

// Needs a successful mount: otherwise path_ is an ordinary folder and the loops would fill the
// disk below it.
void ScratchMount::fill() const
{
    const std::string filler = path_ + "/filler";
    const int descriptor = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        throw std::runtime_error("cannot create " + filler + ": " + std::strerror(errno));
    }
    const std::vector<char> block(4096, 'f');
    while (::write(descriptor, block.data(), block.size()) > 0) {
    }
    // A partly written last block leaves less than a page; this takes the rest.
    while (::write(descriptor, block.data(), 1) > 0) {
    }
    ::close(descriptor);
}

void ScratchMount::makeReadOnly() const
{
    // A remount changes the flags of the existing mount, so source and type stay null. It is
    // refused while a file there is open for writing.
    if (::mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        throw std::runtime_error("cannot remount " + path_ + " read-only: " + std::strerror(errno));
    }
}

}  // namespace krprax::test
