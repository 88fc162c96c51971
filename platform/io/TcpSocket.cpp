/*
 * Drives one non-blocking TCP connection from a run loop and reports to a delegate. connect()
 * takes an address literal or resolves a name on a thread, startConnect opens the socket, and
 * finishConnect accepts the result or moves on to the next address. After that, onEvents sends
 * queued bytes through flush and serves one requested read at a time. Errors go through failWith,
 * and both errors and plain disconnects end in closeSocket, which resets the state so that the
 * object can connect again.
 */
#include "platform/io/TcpSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"

namespace io {

namespace {
NetError errnoError(NetError::Kind kind, int err, const std::string& what) {
    return NetError::make(kind, err, what + ": " + std::strerror(err));
}
}  // namespace

std::shared_ptr<TcpSocket> TcpSocket::create(std::weak_ptr<TcpSocketDelegate> delegate, base::RunLoop& loop) {
    return std::make_shared<TcpSocket>(std::move(delegate), loop);
}

TcpSocket::TcpSocket(std::weak_ptr<TcpSocketDelegate> delegate, base::RunLoop& loop)
    : loop_(loop), loopLife_(loop.lifeToken()), delegate_(std::move(delegate)) {}

TcpSocket::~TcpSocket() {
    // Without its loop the object may only close the descriptor, because loop_ is a reference to
    // something that is gone.
    if (loopLife_.expired()) {
        if (fd_ >= 0) ::close(fd_);
        return;
    }
    if (timeoutTimer_) loop_.cancelTimer(timeoutTimer_);
    if (fdId_) loop_.removeFd(fdId_);
    if (fd_ >= 0) ::close(fd_);
}

bool TcpSocket::connect(const std::string& host, int port, double timeoutSeconds) {
    if (state_ != State::Disconnected) return false;
    host_ = host;
    port_ = port;
    out_.clear();
    outOffset_ = 0;
    readPending_ = false;
    closeAfterWrite_ = false;
    addresses_.clear();
    // Numbers this connect. closeSocket raises it as well, so timers, resolver results and posted
    // errors left from an earlier connect see a different number and do nothing.
    uint64_t attempt = ++attempt_;
    state_ = State::Resolving;

    int64_t timeoutMs = base::secondsToMs(timeoutSeconds);
    if (timeoutMs > 0) {
        std::weak_ptr<TcpSocket> weak = weak_from_this();
        timeoutTimer_ = loop_.addTimerAfter(timeoutMs, [weak, attempt, timeoutSeconds] {
            auto self = weak.lock();
            if (!self || self->attempt_ != attempt || !self->isConnecting()) return;
            // The timer has fired, so closeSocket must not cancel it.
            self->timeoutTimer_ = 0;
            self->failWith(NetError::make(NetError::Kind::Timeout, ETIMEDOUT,
                                          "connect timed out after " + std::to_string(timeoutSeconds) + " s"));
        });
    }

    // Address literals connect at once; names are resolved off the loop's thread.
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    if (inet_pton(AF_INET, host.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(uint16_t(port));
        startConnect(AF_INET, &v4, sizeof v4);
        return true;
    }
    if (inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(uint16_t(port));
        startConnect(AF_INET6, &v6, sizeof v6);
        return true;
    }
    std::weak_ptr<TcpSocket> weak = weak_from_this();
    base::RunLoop* loop = &loop_;
    std::weak_ptr<void> life = loopLife_;
    // getaddrinfo blocks and cannot be stopped, so the thread is detached and holds only copies
    // and weak pointers. It does not lock weak itself; the posted task does, so the socket is not
    // destroyed on this thread.
    std::thread([weak, loop, life, host, attempt] {
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_family = AF_UNSPEC;
        addrinfo* list = nullptr;
        int rc = getaddrinfo(host.c_str(), nullptr, &hints, &list);
        std::vector<std::string> addresses;
        for (addrinfo* a = list; rc == 0 && a; a = a->ai_next) {
            // Each sockaddr is kept as raw bytes without a port; tryNextAddress fills the port in.
            if (a->ai_family == AF_INET || a->ai_family == AF_INET6)
                addresses.emplace_back(reinterpret_cast<const char*>(a->ai_addr), a->ai_addrlen);
        }
        std::string reason = rc == 0 ? "no address" : gai_strerror(rc);
        if (list) freeaddrinfo(list);
        auto keep = life.lock();  // the loop must outlive the post
        if (!keep) return;
        loop->post([weak, attempt, addresses = std::move(addresses), reason]() mutable {
            auto self = weak.lock();
            if (!self || self->attempt_ != attempt || self->state_ != State::Resolving) return;
            bool ok = !addresses.empty();
            self->resolved(ok, std::move(addresses), reason);
        });
    }).detach();
    return true;
}

void TcpSocket::resolved(bool ok, std::vector<std::string> addresses, const std::string& reason) {
    if (!ok) {
        failWith(NetError::make(NetError::Kind::Resolve, 0, "cannot resolve " + host_ + ": " + reason));
        return;
    }
    addresses_ = std::move(addresses);
    tryNextAddress();
}

// Takes the next resolved address (a name may give ::1 and 127.0.0.1); false when none is left.
bool TcpSocket::tryNextAddress() {
    // An address literal leaves the list empty, so its failed connect is reported without another
    // try.
    if (addresses_.empty()) return false;
    std::string address = std::move(addresses_.front());
    addresses_.erase(addresses_.begin());
    int family = reinterpret_cast<const sockaddr*>(address.data())->sa_family;
    if (family == AF_INET) reinterpret_cast<sockaddr_in*>(address.data())->sin_port = htons(uint16_t(port_));
    if (family == AF_INET6) reinterpret_cast<sockaddr_in6*>(address.data())->sin6_port = htons(uint16_t(port_));
    // The loop must forget the old descriptor before it is closed, since the kernel may give the
    // same number to the next socket. The connect timer is left running, so one time-out covers
    // all addresses.
    if (fdId_) loop_.removeFd(fdId_);
    fdId_ = 0;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    startConnect(family, address.data(), unsigned(address.size()));
    return true;
}

void TcpSocket::startConnect(int family, const void* address, unsigned length) {
    state_ = State::Connecting;
    fd_ = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        int err = errno;
        std::weak_ptr<TcpSocket> weak = weak_from_this();
        uint64_t attempt = attempt_;
        // Posted, because connect() may still be on the stack and should return before the
        // delegate hears of a failure.
        loop_.post([weak, attempt, err] {
            auto self = weak.lock();
            if (self && self->attempt_ == attempt && self->isConnecting())
                self->failWith(errnoError(NetError::Kind::Other, err, "socket"));
        });
        return;
    }
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    int rc = ::connect(fd_, static_cast<const sockaddr*>(address), length);
    // Saved here, before later calls can change errno.
    int err = rc == 0 ? 0 : errno;
    std::weak_ptr<TcpSocket> weak = weak_from_this();
    fdId_ = loop_.addFd(fd_, POLLOUT, [weak](short revents) {
        if (auto self = weak.lock()) self->onEvents(revents);
    });
    watched_ = POLLOUT;
    if (rc == 0 || err == EINPROGRESS) {
        // A connect that completed at once shows as writable on the first poll, so both paths
        // report through finishConnect on the loop.
        return;
    }
    uint64_t attempt = attempt_;
    loop_.post([weak, attempt, err] {
        auto self = weak.lock();
        if (!self || self->attempt_ != attempt || !self->isConnecting()) return;
        if (!self->tryNextAddress())
            self->failWith(errnoError(err == ECONNREFUSED ? NetError::Kind::Connect : NetError::Kind::Other, err,
                                      "connect"));
    });
}

void TcpSocket::onEvents(short revents) {
    if (state_ == State::Connecting) {
        if (revents & (POLLOUT | POLLERR | POLLHUP)) finishConnect();
        return;
    }
    if (state_ != State::Connected) return;
    if (revents & POLLOUT) flush();
    // flush may have failed, or run a delegate that closed the socket.
    if (state_ != State::Connected) return;
    // A pending read goes first even on an error or hang-up, so that bytes still in the kernel
    // buffer reach the delegate and recv reports the end.
    if (readPending_ && (revents & (POLLIN | POLLERR | POLLHUP))) {
        readNow();
        return;
    }
    if (revents & (POLLERR | POLLHUP)) {  // reported even when not asked for: end it
        int err = 0;
        socklen_t len = sizeof err;
        getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
        failWith(err ? errnoError(NetError::Kind::Other, err, "socket")
                     : NetError::make(NetError::Kind::Other, 0, "connection closed by peer"));
    }
}

void TcpSocket::finishConnect() {
    int err = 0;
    socklen_t len = sizeof err;
    // A writable socket only means that the attempt is over; SO_ERROR tells how it went, with 0
    // for success.
    if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err != 0) {
        if (tryNextAddress()) return;
        failWith(errnoError(err == ECONNREFUSED || err == ENETUNREACH || err == EHOSTUNREACH ? NetError::Kind::Connect
                                                                                              : NetError::Kind::Other,
                            err, "connect to " + host_ + ":" + std::to_string(port_)));
        return;
    }
    state_ = State::Connected;
    if (timeoutTimer_) loop_.cancelTimer(timeoutTimer_);
    timeoutTimer_ = 0;
    updateEvents();
    // Holds the object through the delegate call, which may drop the last outside reference. The
    // delegate may also disconnect, hence the state test after it.
    auto self = shared_from_this();
    if (auto d = delegate()) d->socketDidConnect(*this, host_, port_);
    if (state_ == State::Connected && pendingWriteBytes()) flush();
}

// Bytes written while resolving or connecting wait in out_ until finishConnect flushes them. Once
// connected, flush runs at once, so the delegate may get socketDidWrite before write returns. When
// disconnected, the bytes are dropped.
void TcpSocket::write(const std::string& bytes) {
    if (bytes.empty()) return;
    if (state_ == State::Disconnected) return;
    out_ += bytes;
    if (state_ == State::Connected) flush();
}

void TcpSocket::flush() {
    auto self = shared_from_this();
    while (outOffset_ < out_.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a
        // SIGPIPE, which by default ends the process.
        ssize_t sent = ::send(fd_, out_.data() + outOffset_, out_.size() - outOffset_, MSG_NOSIGNAL);
        if (sent > 0) {
            outOffset_ += size_t(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        // The kernel buffer is full; updateEvents below asks for POLLOUT, and onEvents then
        // resumes the sending.
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        failWith(errnoError(NetError::Kind::Other, errno, "send"));
        return;
    }
    if (outOffset_ == out_.size()) {
        bool hadBytes = !out_.empty();
        out_.clear();
        outOffset_ = 0;
        if (closeAfterWrite_) {
            closeSocket(true);
            return;
        }
        if (hadBytes) {
            if (auto d = delegate()) d->socketDidWrite(*this);
        }
    } else if (outOffset_ > 1024 * 1024) {
        // outOffset_ skips sent bytes without moving the rest after each send. Past 1,048,576 the
        // sent part is cut off: with 1,500,000 of 2,000,000 bytes sent, 500,000 stay and the
        // offset restarts at 0.
        out_.erase(0, outOffset_);
        outOffset_ = 0;
    }
    if (state_ == State::Connected) updateEvents();
}

// One call asks for one chunk of at most kReadChunk bytes, and calls made before it arrives count
// as one. With no request open, POLLIN is not watched and unread data stays in the kernel, which
// slows the sender through TCP flow control.
void TcpSocket::readData() {
    if (state_ == State::Disconnected) return;
    readPending_ = true;
    if (state_ == State::Connected) updateEvents();
}

void TcpSocket::readNow() {
    char buffer[kReadChunk];
    ssize_t got;
    do {
        got = ::recv(fd_, buffer, sizeof buffer, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (got < 0) {
        failWith(errnoError(NetError::Kind::Other, errno, "recv"));
        return;
    }
    if (got == 0) {
        failWith(NetError::make(NetError::Kind::Other, 0, "connection closed by peer"));
        return;
    }
    // Cleared before the delegate runs, so that a readData() inside socketDidRead counts as a new
    // request.
    readPending_ = false;
    updateEvents();
    auto self = shared_from_this();
    if (auto d = delegate()) d->socketDidRead(*this, std::string(buffer, size_t(got)));
}

void TcpSocket::updateEvents() {
    if (!fdId_) return;
    // POLLOUT is asked for only while bytes wait, because an idle socket is nearly always writable
    // and would keep waking the loop.
    short events = short((readPending_ ? POLLIN : 0) | (pendingWriteBytes() ? POLLOUT : 0));
    if (state_ == State::Connecting) events = POLLOUT;
    if (events != watched_) {
        loop_.updateFd(fdId_, events);
        watched_ = events;
    }
}

// Tells the delegate of the error while the socket is still open, then closes it. If the delegate
// calls disconnect() itself, the second closeSocket returns early, so socketDidDisconnect is
// posted once.
void TcpSocket::failWith(NetError error) {
    if (state_ == State::Disconnected) return;
    auto self = shared_from_this();
    base::log(base::LogLevel::Debug, "tcp " + host_ + ":" + std::to_string(port_) + ": " + error.message);
    if (auto d = delegate()) d->socketWillDisconnect(*this, error);
    closeSocket(true);
}

void TcpSocket::disconnect() { closeSocket(true); }

void TcpSocket::disconnectAfterWriting() {
    // Before the connection is up this does not wait: bytes queued so far are dropped.
    if (state_ != State::Connected || pendingWriteBytes() == 0) {
        closeSocket(true);
        return;
    }
    closeAfterWrite_ = true;
}

void TcpSocket::closeSocket(bool notifyDisconnect) {
    if (state_ == State::Disconnected) return;
    state_ = State::Disconnected;
    ++attempt_;
    if (timeoutTimer_) loop_.cancelTimer(timeoutTimer_);
    timeoutTimer_ = 0;
    if (fdId_) loop_.removeFd(fdId_);
    fdId_ = 0;
    watched_ = 0;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    out_.clear();
    outOffset_ = 0;
    readPending_ = false;
    closeAfterWrite_ = false;
    if (!notifyDisconnect) return;
    std::weak_ptr<TcpSocket> weak = weak_from_this();
    // Posted, so the delegate is called after the teardown and not from inside the caller's own
    // call. If the socket is released first, the notice is skipped.
    loop_.post([weak] {
        auto self = weak.lock();
        if (!self) return;
        if (auto d = self->delegate()) d->socketDidDisconnect(*self);
    });
}

}  // namespace io
