#include "p2p/core/live/HttpRequestFramer.h"

void CHttpRequestFramer::Append(const char* data, size_t length) {
    // The caller takes every head after each append, so the buffer holds at most an unfinished
    // head under the limit plus one read.
    m_buffer.append(data, length);
}

CHttpRequestFramer::Result CHttpRequestFramer::Next(std::string& head) {
    size_t end = m_buffer.find("\r\n\r\n");
    if (end != std::string::npos) {
        if (end + 4 > kHttpMaxRequestHead) return kTooLong;
        head.assign(m_buffer, 0, end + 4);
        m_buffer.erase(0, end + 4);
        return kHead;
    }
    return m_buffer.size() >= kHttpMaxRequestHead ? kTooLong : kNeedMore;
}
