#pragma once
// Cuts the bytes of one player connection into request heads: a head ends at the first blank
// line ("\r\n\r\n"); bytes after it wait for the next head. A head that has not ended within
// kHttpMaxRequestHead bytes is refused, however the bytes were split.
#include <cstddef>
#include <string>

constexpr size_t kHttpMaxRequestHead = 4000;

class CHttpRequestFramer {
public:
    enum Result { kNeedMore = 0, kHead, kTooLong };

    // Take every head (Next until kNeedMore) after each append.
    void Append(const char* data, size_t length);
    // kHead moves the next head (through its blank line) into `head`; kTooLong stays until Clear.
    Result Next(std::string& head);
    size_t Pending() const { return m_buffer.size(); }
    void Clear() { m_buffer.clear(); }

private:
    std::string m_buffer;  // bytes not yet taken as a head
};
