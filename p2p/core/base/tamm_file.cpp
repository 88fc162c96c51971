#include "p2p/core/base/tamm_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "p2p/core/base/tamm_log.h"

namespace {

constexpr size_t kMaxPath = 256;

const char* baseName(const char* file) {
    const char* slash = strrchr(file, '/');
    return slash ? slash + 1 : file;
}

bool isDirEntry(const std::string& path, const dirent* entry) {
    if (entry->d_type == DT_DIR) return true;
    if (entry->d_type != DT_UNKNOWN) return false;
    struct stat st{};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string joinPath(const std::string& folder, const char* name) {
    std::string path = folder;
    if (path.empty() || path.back() != '/') path += '/';
    return path + name;
}

}  // namespace

int TammRemoveFile(const char* path) {
    if (!path) return -1;
    if (remove(path) == 0) {
        TammWriteLog(0, "%s(%d)-%s: remove %s ok\n", baseName(__FILE__), __LINE__, "TammRemoveFile", path);
        return 0;
    }
    int err = errno;
    TammWriteLog(4, "%s(%d)-%s: remove %s failed: %d\n", baseName(__FILE__), __LINE__, "TammRemoveFile", path,
                 err);
    if (err == ENOTEMPTY || err == EEXIST) return TammRemoveDir(path);
    if (err == EROFS) return -4;
    return -1;
}

int TammRemoveDir(const char* folder) {
    if (!folder) return -1;
    TammWriteLog(0, "opendir %s\n", folder);
    DIR* dir = opendir(folder);
    if (!dir) return -1;
    while (dirent* entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        std::string path = joinPath(folder, entry->d_name);
        int rc = isDirEntry(path, entry) ? TammRemoveDir(path.c_str()) : remove(path.c_str());
        if (rc != 0) {
            closedir(dir);
            return -1;
        }
    }
    closedir(dir);
    rmdir(folder);
    return 0;
}

int TammMkdir(const char* path) { return TammMkdir(path, 0777); }

int TammMkdir(const char* path, mode_t mode) {
    if (!path || !*path) return -1;
    size_t length = strlen(path);
    if (length >= kMaxPath) {
        TammWriteLog(4, "TammMkdir %s error = %d\n", path, ENAMETOOLONG);
        return -1;
    }
    char buffer[kMaxPath] = {0};
    memcpy(buffer, path, length);
    // A leading '/' of an absolute path is no level of its own; only the last creation counts.
    int rc = 0;
    int err = 0;
    auto create = [&](const char* level) {
        rc = mkdir(level, mode);
        err = rc == 0 ? 0 : errno;
    };
    bool sawSlash = false;
    for (size_t i = 1; i < length; ++i) {
        if (buffer[i] != '/') continue;
        sawSlash = true;
        buffer[i] = '\0';
        create(buffer);
        buffer[i] = '/';
    }
    if (!sawSlash || buffer[length - 1] != '/') create(buffer);
    if (rc != 0) {
        if (err != EEXIST) TammWriteLog(4, "TammMkdir %s error = %d\n", path, err);
        return -1;
    }
    return 0;
}

int64_t TammFileLength(int fd) {
    struct stat st{};
    if (fstat(fd, &st) != 0) {
        TammWriteLog(4, "%s(%d)-%s: fstat error %d\n", baseName(__FILE__), __LINE__, "TammFileLength", errno);
        return 0;
    }
    return static_cast<int64_t>(st.st_size);
}

int TammMoveFile(const char* source, const char* destination) {
    if (!source || !destination) return -1;
    FILE* in = fopen(source, "rb");
    if (!in) return -1;
    if (access(source, R_OK) != 0) {
        fclose(in);
        return -1;
    }
    FILE* out = fopen(destination, "wb");
    if (!out) {
        fclose(in);
        return -1;
    }
    char piece[4096];
    bool ok = true;
    for (;;) {
        size_t n = fread(piece, 1, sizeof piece, in);
        if (n > 0 && fwrite(piece, 1, n, out) != n) {
            ok = false;
            break;
        }
        if (n < sizeof piece) {
            if (ferror(in)) ok = false;
            break;
        }
    }
    fclose(in);
    if (fclose(out) != 0) ok = false;
    if (!ok) {
        // A half-copied destination is worse than none.
        remove(destination);
        return -1;
    }
    remove(source);
    return 0;
}

int TammGetTempPath(int size, char* buffer) {
    if (size < 6 || !buffer) return 0;
    const char* tmp = getenv("TMPDIR");
    std::string path = (tmp && *tmp) ? tmp : "/tmp";
    if (path.back() != '/') path += '/';
    if (path.size() + 1 > static_cast<size_t>(size)) return 0;
    memcpy(buffer, path.c_str(), path.size() + 1);
    return static_cast<int>(path.size());
}

int GetFolderFiles(std::string& folder, std::vector<std::string>& files, const char* tag) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    TammWriteLog(0, "GetFolderFiles opendir %s\n", folder.c_str());
    DIR* dir = opendir(folder.c_str());
    if (!dir) return -1;
    const bool tagged = tag && *tag;
    while (dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0 || strcmp(name, "lost+found") == 0) continue;
        std::string path = folder + name;
        if (isDirEntry(path, entry)) {
            if (GetFolderFiles(path, files, tag) != 0) {
                closedir(dir);
                return -1;
            }
        } else if (tagged) {
            files.push_back(path + "|" + tag);
        } else {
            files.push_back(path);
            TammWriteLog(0, "GetFolderFiles %s\n", path.c_str());
        }
    }
    closedir(dir);
    return 0;
}
