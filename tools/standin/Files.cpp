#include "tools/standin/Files.h"

#include <cstdlib>

namespace standin {
namespace {

constexpr const char* kFilesPrefix = "/files/";

// "bytes=a-b" or "bytes=a-" (blanks after '=' allowed); false for anything else.
bool parseRange(const std::string& header, uint64_t& first, uint64_t& last, bool& open) {
    std::string text = header;
    size_t eq = text.find('=');
    if (eq == std::string::npos || text.compare(0, eq, "bytes") != 0) return false;
    text = text.substr(eq + 1);
    while (!text.empty() && text.front() == ' ') text.erase(text.begin());
    size_t dash = text.find('-');
    if (dash == 0 || dash == std::string::npos) return false;
    const std::string a = text.substr(0, dash), b = text.substr(dash + 1);
    if (a.size() > 18 || b.size() > 18 || a.find_first_not_of("0123456789") != std::string::npos ||
        b.find_first_not_of("0123456789") != std::string::npos)
        return false;
    first = std::strtoull(a.c_str(), nullptr, 10);
    open = b.empty();
    last = open ? 0 : std::strtoull(b.c_str(), nullptr, 10);
    return open || last >= first;
}

}  // namespace

Reply byteRangeReply(const Request& request, const std::string& bytes, const std::string& contentType) {
    const uint64_t size = bytes.size();
    const std::string range = request.header("range");
    if (range.empty()) return Reply::bytes(bytes, contentType).header("Accept-Ranges", "bytes");
    uint64_t first = 0, last = 0;
    bool open = false;
    if (!parseRange(range, first, last, open)) return Reply::text("bad range\n", 416);
    if (first >= size) return Reply::text("", 416).header("Content-Range", "bytes */" + std::to_string(size));
    if (open || last >= size) last = size - 1;
    Reply reply = Reply::bytes(bytes.substr(first, last - first + 1), contentType);
    reply.status = 206;
    return reply.header("Content-Range",
                        "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
}

void Files::put(const std::string& name, std::string bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    files_[name] = std::make_shared<const std::string>(std::move(bytes));
}

void Files::remove(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    files_.erase(name);
}

std::string Files::url(const Service& service, const std::string& name) const {
    return service.baseUrl() + std::string(kFilesPrefix + 1) + name;
}

int Files::requestCount(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = requests_.find(name);
    return it == requests_.end() ? 0 : it->second;
}

std::vector<uint64_t> Files::rangeStarts(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = starts_.find(name);
    return it == starts_.end() ? std::vector<uint64_t>() : it->second;
}

Reply Files::handle(const Request& request) {
    const std::string name = request.path.substr(std::string(kFilesPrefix).size());
    uint64_t first = 0, last = 0;
    bool open = false;
    if (!parseRange(request.header("range"), first, last, open)) first = 0;
    std::shared_ptr<const std::string> bytes;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++requests_[name];
        starts_[name].push_back(first);
        auto it = files_.find(name);
        if (it != files_.end()) bytes = it->second;
    }
    if (!bytes) return Reply::text("no such file\n", 404);
    Reply reply = byteRangeReply(request, *bytes, "application/octet-stream");
    reply.delayMs = delayMs_.load();
    return reply;
}

namespace {
void installFiles(Service& service) {
    auto files = std::make_shared<Files>();
    service.addHttpHandler(kFilesPrefix, [files](const Request& request) { return files->handle(request); });
    service.setFeatureState("files", files);
}
}  // namespace

STANDIN_FEATURE(files, installFiles)

}  // namespace standin
