// fuzz-deps: p2p_core
// The file list of a metainfo placed in a task's folder: names and sizes as a seed file holds
// them. An accepted layout stays inside the folder and adds up to the content's length.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/fuzz/FuzzInput.h"
#include "p2p/core/tasks/TaskPath.h"

namespace {
const std::string& Folder() {
    static std::string folder = [] {
        char pattern[] = "/tmp/korvel-fuzz-layout-XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made ? made : "/tmp");
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint64_t total = fuzzinput::Take(data, size, 8);
    std::vector<std::pair<std::string, int64_t>> listed;
    while (size > 0 && listed.size() < 64) {
        size_t n = data[0] % 48;
        ++data;
        --size;
        if (n > size) n = size;
        std::string name(reinterpret_cast<const char*>(data), n);
        data += n;
        size -= n;
        listed.emplace_back(name, int64_t(fuzzinput::Take(data, size, 8)));
    }
    std::vector<std::pair<std::string, int64_t>> out;
    if (!TaskPath::LayoutFiles(Folder(), listed, total, out)) return 0;
    uint64_t sum = 0;
    for (const auto& file : out) {
        const std::string prefix = Folder() + "/";
        if (file.first.compare(0, prefix.size(), prefix) != 0) abort();
        // Every component below the folder is a plain name.
        const std::string rest = file.first.substr(prefix.size());
        size_t begin = 0;
        for (;;) {
            size_t slash = rest.find('/', begin);
            std::string part = rest.substr(begin, slash == std::string::npos ? std::string::npos : slash - begin);
            if (part.empty() || part == "." || part == ".." || part.find('\\') != std::string::npos) abort();
            if (slash == std::string::npos) break;
            begin = slash + 1;
        }
        if (file.second < 0) abort();
        sum += uint64_t(file.second);
    }
    if (sum != total || out.size() != listed.size()) abort();
    return 0;
}
