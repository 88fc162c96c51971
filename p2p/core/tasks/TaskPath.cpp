#include "p2p/core/tasks/TaskPath.h"

#include <sys/stat.h>

namespace TaskPath {

bool IsSafeName(const std::string& name) {
    if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
    }
    return true;
}

bool IsSafeRelative(const std::string& relative) {
    if (relative.empty() || relative.size() > 4095) return false;
    size_t start = 0;
    for (;;) {
        size_t slash = relative.find('/', start);
        std::string part = relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!IsSafeName(part)) return false;
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

bool JoinInside(const std::string& folder, const std::string& relative, std::string& out) {
    if (!IsSafeRelative(relative)) return false;
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    size_t start = 0;
    for (;;) {
        size_t slash = relative.find('/', start);
        path += relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        struct stat st{};
        if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return false;
        if (slash == std::string::npos) break;
        path += '/';
        start = slash + 1;
    }
    out = path;
    return true;
}

void Split(const std::string& path, std::string& folder, std::string& name) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder.clear();
        name = path;
        return;
    }
    folder = path.substr(0, slash + 1);
    name = path.substr(slash + 1);
}

}  // namespace TaskPath
