// SPDX-License-Identifier: MIT
#include "support/TemporaryFolder.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace krprax::test {

// Lets mkdtemp create a unique folder by replacing the X's of the pattern in place, hence the copy
// into path_ afterwards. The other methods only build paths below it.
TemporaryFolder::TemporaryFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "krprax-host-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    }
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TemporaryFolder::file(const std::string& name) const
{
    return (path_ / name).string();
}

std::string TemporaryFolder::write(const std::string& name, const std::string& text) const
{
    const std::string path = file(name);
    std::ofstream out(path, std::ios::binary);
    out << text;
    // A file that could not be opened, for instance in a missing subfolder, is reported here too,
    // as its stream has already failed.
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
    return path;
}

}  // namespace krprax::test
