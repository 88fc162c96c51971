#include "p2p/core/tasks/TaskPath.h"

#include <sys/stat.h>

#include "p2p/core/tasks/TaskLimits.h"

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

bool LayoutFiles(const std::string& folder, const std::vector<std::pair<std::string, int64_t>>& listed, uint64_t total,
                 std::vector<std::pair<std::string, int64_t>>& out) {
    if (listed.empty() || listed.size() > TaskLimits::kMaxFileCount) return false;
    std::vector<std::pair<std::string, int64_t>> layout;
    uint64_t sum = 0;
    for (const auto& file : listed) {
        std::string path;
        if (file.second < 0 || uint64_t(file.second) > total - sum || !JoinInside(folder, file.first, path)) return false;
        sum += uint64_t(file.second);
        layout.emplace_back(path, file.second);
    }
    if (sum != total) return false;
    out.swap(layout);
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
