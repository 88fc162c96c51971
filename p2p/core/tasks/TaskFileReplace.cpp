#include "p2p/core/tasks/TaskFileReplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "p2p/core/base/tamm_log.h"

namespace TaskFileReplace {

namespace {

// -3 for a full disk (or quota), else -1.
int failureOf(int err) { return (err == ENOSPC || err == EDQUOT) ? -3 : -1; }

void syncFolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

}  // namespace

int Write(const std::string& path, const void* bytes, size_t length) {
    if (path.empty() || (!bytes && length)) return -1;
    std::vector<char> tmp(path.begin(), path.end());
    static const char kSuffix[] = ".tmpXXXXXX";
    tmp.insert(tmp.end(), kSuffix, kSuffix + sizeof kSuffix);
    int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        TammWriteLog(4, "replace %s: no temporary file, error = %d\n", path.c_str(), errno);
        return failureOf(errno);
    }
    const char* p = static_cast<const char*>(bytes);
    size_t left = length;
    int err = 0;
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            err = n < 0 ? errno : EIO;
            break;
        }
        p += n;
        left -= size_t(n);
    }
    if (!err && fsync(fd) != 0) err = errno;
    if (close(fd) != 0 && !err) err = errno;
    if (!err && rename(tmp.data(), path.c_str()) != 0) err = errno;
    if (err) {
        unlink(tmp.data());
        TammWriteLog(4, "replace %s failed, error = %d\n", path.c_str(), err);
        return failureOf(err);
    }
    syncFolderOf(path);
    return 0;
}

int ReadWhole(const std::string& path, size_t limit, std::vector<uint8_t>& out) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? -2 : -1;
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 || uint64_t(st.st_size) > limit) {
        close(fd);
        return -1;
    }
    out.resize(size_t(st.st_size));
    size_t got = 0;
    while (got < out.size()) {
        ssize_t r = read(fd, out.data() + got, out.size() - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += size_t(r);
    }
    close(fd);
    return got == out.size() ? 0 : -1;
}

}  // namespace TaskFileReplace
