// SPDX-License-Identifier: MIT
#include "collector/identity/keepIdentity.hpp"

#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace krprax::collector {
namespace {

const char* const fileName = "identity.pem";
const std::string secretBegin = "-----BEGIN KRPRAX VIEW SECRET-----\n";
const std::string secretEnd = "\n-----END KRPRAX VIEW SECRET-----\n";
constexpr std::size_t secretBytes = 16;

std::string randomHex(std::size_t bytes)
{
    std::string random(bytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(random.data()), static_cast<int>(bytes)) != 1)
        throw std::runtime_error("cannot make the web view's secret: no randomness");
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : random)
        hex += {digits[byte >> 4], digits[byte & 0xf]};
    return hex;
}

// Closes the descriptor when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

[[noreturn]] void failOn(const std::string& what, const std::string& path, int error)
{
    throw std::runtime_error("cannot keep the collector's identity: " + what + " " + path + ": " +
                             std::strerror(error));
}

// Empty when the user's own, and no one else may read, write or enter it.
std::string refusalOf(int fd, bool folder)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return std::strerror(errno);
    if (folder ? !S_ISDIR(status.st_mode) : !S_ISREG(status.st_mode))
        return folder ? "it is not a folder" : "it is not a regular file";
    if (status.st_uid != ::getuid())
        return "it belongs to uid " + std::to_string(status.st_uid) + ", not to you";
    if ((status.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        return std::string("others may use it (mode ") + mode + ")";
    }
    return {};
}

void refuseUnlessPrivate(int fd, bool folder, const std::string& path)
{
    std::string refusal = refusalOf(fd, folder);
    if (!refusal.empty())
        throw std::runtime_error("bad owner or permissions on the collector's identity " + path + ": " + refusal +
                                 (folder ? "; make it private (chmod 700) or choose another with --state-dir"
                                         : "; remove it, or start with --new-identity"));
}

std::string textOf(const KeptIdentity& identity)
{
    return identity.root.certificatePem + identity.root.keyPem + secretBegin + identity.viewSecret + secretEnd;
}

KeptIdentity identityOf(const std::string& text, const std::string& path)
{
    KeptIdentity identity;
    auto block = [&](std::string_view begin, std::string_view end) {
        auto from = text.find(begin);
        auto to = from == std::string::npos ? from : text.find(end, from);
        if (to == std::string::npos)
            throw std::runtime_error("the collector's identity " + path + " is damaged (no " +
                                     std::string(begin.substr(0, begin.size() - 1)) +
                                     "); remove it, or start with --new-identity");
        return text.substr(from, to + end.size() - from);
    };
    identity.root.certificatePem = block("-----BEGIN CERTIFICATE-----\n", "-----END CERTIFICATE-----\n");
    identity.root.keyPem = block("-----BEGIN PRIVATE KEY-----\n", "-----END PRIVATE KEY-----\n");
    std::string secret = block(secretBegin, secretEnd);
    identity.viewSecret = secret.substr(secretBegin.size(), secret.size() - secretBegin.size() - secretEnd.size());
    if (identity.viewSecret.size() != 2 * secretBytes ||
        identity.viewSecret.find_first_not_of("0123456789abcdef") != std::string::npos)
        throw std::runtime_error("the collector's identity " + path +
                                 " is damaged (its view secret); remove it, or start with --new-identity");
    return identity;
}

// Nothing when there is no such file.
std::optional<KeptIdentity> readKept(int folder, const std::string& path)
{
    // Non-blocking, so a FIFO put there is refused as not a regular file rather than waited on.
    Descriptor file(::openat(folder, fileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        failOn("cannot open", path, errno);
    }
    refuseUnlessPrivate(file.get(), false, path);
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(file.get(), buffer, sizeof buffer)) != 0;) {
        if (got < 0)
            failOn("cannot read", path, errno);
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > std::size_t{64} * 1024)
            throw std::runtime_error("the collector's identity " + path + " is damaged (too long)");
    }
    return identityOf(text, path);
}

// Written whole under another name first, so a reader never sees half an identity.
std::string writeTemporary(int folder, const std::string& folderPath, const KeptIdentity& identity)
{
    std::string name = std::string(fileName) + "." + std::to_string(::getpid()) + "." + randomHex(4);
    Descriptor file(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0)
        failOn("cannot write in", folderPath, errno);
    std::string text = textOf(identity);
    bool written =
        ::write(file.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(file.get()) == 0;
    int error = errno;
    if (!written) {
        ::unlinkat(folder, name.c_str(), 0);
        failOn("cannot write in", folderPath, error);
    }
    return name;
}

}  // namespace

KeptIdentity makeIdentity()
{
    return KeptIdentity{CertificateAuthority::makeRoot(), randomHex(secretBytes)};
}

KeptIdentity keepIdentity(const std::string& folderPath, bool renew)
{
    if (::mkdir(folderPath.c_str(), 0700) != 0 && errno != EEXIST)
        failOn("cannot make the folder", folderPath, errno);
    Descriptor folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0) {
        if (errno == ELOOP || errno == ENOTDIR)
            throw std::runtime_error("bad owner or permissions on the collector's identity " + folderPath +
                                     ": it is not a folder; choose another with --state-dir");
        failOn("cannot open the folder", folderPath, errno);
    }
    refuseUnlessPrivate(folder.get(), true, folderPath);
    const std::string path = folderPath + "/" + fileName;
    if (!renew)
        if (auto kept = readKept(folder.get(), path))
            return *kept;
    KeptIdentity made = makeIdentity();
    std::string temporary = writeTemporary(folder.get(), folderPath, made);
    if (renew) {
        if (::renameat(folder.get(), temporary.c_str(), folder.get(), fileName) != 0) {
            int error = errno;
            ::unlinkat(folder.get(), temporary.c_str(), 0);
            failOn("cannot replace", path, error);
        }
        return made;
    }
    // Linked, not renamed: a collector that started at the same moment and kept its own
    // first wins, and this one takes that.
    int linked = ::linkat(folder.get(), temporary.c_str(), folder.get(), fileName, 0);
    int error = errno;
    ::unlinkat(folder.get(), temporary.c_str(), 0);
    if (linked == 0)
        return made;
    if (error != EEXIST)
        failOn("cannot write", path, error);
    if (auto kept = readKept(folder.get(), path))
        return *kept;
    failOn("cannot read", path, ENOENT);
}

}  // namespace krprax::collector
