#pragma once
// Asks the URL tracker which content HASH (and size) belongs to a download URL: one blocking
// HTTP/1.1 POST of a small XML element on a fresh TCP connection, the reply read until its
// element ends. Without a whole, well-formed answer the caller hashes the key URL itself.
#include <cstddef>
#include <cstdint>
#include <string>

#include "p2p/core/base/Hash.h"

struct P2pHashResult {
    HASH hash;
    int64_t size = 0;
    std::string cdn;
    std::string orgcdn;
};

// Largest content size an answer may name (1 TiB).
constexpr int64_t kP2pHashMaxSize = int64_t(1) << 40;

// The request: "<Acc url=... keyurl=... origin=.../>" with the attribute values XML-escaped.
// Empty when it would not fit its bounds (body 2047, request 2499 characters).
std::string BuildP2pHashRequest(const std::string& host, uint16_t port, const std::string& url,
                                const std::string& keyUrl);
// Reads an answer: a "200 OK" status line, an <Acc ...> element with result="1", a 40-digit hex
// hash, a decimal size of at most kP2pHashMaxSize and, when present, http(s) cdn and orgcdn
// values. false for anything else; `out` is written only on true.
bool ParseP2pHashReply(const char* reply, size_t length, P2pHashResult& out);
// Connects within 2 s, sends and reads with 3 s limits; false when there is no usable answer.
bool QueryP2pHash(const std::string& url, const std::string& keyUrl, P2pHashResult& out);
