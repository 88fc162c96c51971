// Feature "files": plain files over HTTP at /files/<name>, with byte ranges ("Range:
// bytes=a-b" and "bytes=a-" give 206 with Content-Range; a start past the end gives 416).
// Files are put by tests from any thread; an unknown name is 404.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/standin/Standin.h"

namespace standin {

// The whole bytes, or the part a "Range: bytes=a-b" / "bytes=a-" header asks for (206 with
// Content-Range; 416 for a bad range or a start past the end).
Reply byteRangeReply(const Request& request, const std::string& bytes, const std::string& contentType);

class Files {
public:
    void put(const std::string& name, std::string bytes);
    void remove(const std::string& name);
    std::string url(const Service& service, const std::string& name) const;  // http://127.0.0.1:PORT/files/<name>
    int requestCount(const std::string& name) const;
    // The first byte each request for the file asked for (0 without a Range), in arrival order.
    std::vector<uint64_t> rangeStarts(const std::string& name) const;
    // Every later reply waits this long on the loop first (a slow CDN; 0 for none).
    void setReplyDelayMs(int ms) { delayMs_.store(ms); }

    Reply handle(const Request& request);

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const std::string>> files_;
    std::map<std::string, int> requests_;
    std::map<std::string, std::vector<uint64_t>> starts_;
    std::atomic<int> delayMs_{0};
};

}  // namespace standin
