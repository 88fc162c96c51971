// A blocking HTTP/1.0 exchange over loopback, for tests of the stand-in itself and of
// servers that need no client library. Reads until the server closes (or the time-out).
#pragma once

#include <map>
#include <string>

namespace testsupport {

struct RawHttpReply {
    bool ok = false;   // a status line came back
    int status = 0;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
    std::string raw;   // everything received
};

RawHttpReply rawHttp(int port, const std::string& method, const std::string& target, const std::string& body = "",
                     const std::map<std::string, std::string>& headers = {}, int timeoutMs = 5000);

// Connects to 127.0.0.1:port; -1 on failure. Blocking socket with receive/send time-outs.
int connectLoopback(int port, int timeoutMs = 5000);

}  // namespace testsupport
