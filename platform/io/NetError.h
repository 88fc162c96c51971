#pragma once
// A transport failure (no HTTP reply, or a socket that failed), as the app's failure blocks get it.
#include <string>

namespace io {

struct NetError {
    enum class Kind { None, Timeout, Cancelled, Connect, Resolve, Other };

    Kind kind = Kind::None;
    int code = 0;         // curl code for HTTP, errno for sockets (0 when there is none)
    std::string message;

    bool ok() const { return kind == Kind::None; }
    explicit operator bool() const { return !ok(); }  // true when there is an error

    static NetError make(Kind kind, int code, std::string message) { return NetError{kind, code, std::move(message)}; }
};

const char* kindName(NetError::Kind kind);

}  // namespace io
