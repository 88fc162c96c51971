#pragma once
// One request head of a player connection to the local HTTP server, read from its bytes alone
// (no sockets): the kind of resource, its HASH, the item name of a playlist request, the byte
// range and the keep-alive wish.
#include <cstdint>
#include <string>

#include "p2p/core/base/Hash.h"

struct HttpRequestHead {
    enum Kind { kOther = 0, kLive, kTask };
    enum RangeState { kNoRange = 0, kRange, kBadRange };

    Kind kind = kOther;      // /nxlive/ or /nxhttpagent/ somewhere in the path
    std::string path;        // the request target as sent (empty when the request line is not a GET)
    bool hashOk = false;     // 40 hex digits (either case) follow the prefix
    HASH hash;               // zero unless hashOk
    std::string itemName;    // task: text after the last "/" of the path without its query
    bool itemNameOk = false; // the name is non-empty and cannot climb out of a folder
    RangeState range = kNoRange;
    uint64_t rangeStart = 0;
    bool rangeHasEnd = false;
    uint64_t rangeEnd = 0;   // inclusive; only with rangeHasEnd
    bool keepAlive = false;  // a Connection header names keep-alive
};

// Largest byte offset a Range may name: offsets are printed as signed 64-bit values.
constexpr uint64_t kHttpMaxRangeOffset = 0x7FFFFFFFFFFFFFFFull;

// Reads a complete head (request line and headers, with or without the blank line). Any text
// gives a result; a request line that is not "GET <target> ..." leaves kind kOther and an
// empty path.
HttpRequestHead ParseHttpRequestHead(const std::string& head);

// The value of a Range header: "bytes=a-" or "bytes=a-b" with decimal a <= b, nothing else.
// False for every other form (suffix ranges, several ranges, signs, overflow, b < a).
bool ParseHttpByteRange(const std::string& value, uint64_t& start, bool& hasEnd, uint64_t& end);
