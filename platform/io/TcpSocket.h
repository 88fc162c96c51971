#pragma once
// A TCP connection driven by a run loop: connect with a time-out, buffered writes, one read
// per request. Every delegate call comes on the loop's thread; the delegate is held weakly.
//
// Delegate order: socketDidConnect, socketDidRead (once per readData()),
// socketWillDisconnect(error) when an error ends the connection (refused, timed out, reset,
// closed by the peer), then socketDidDisconnect (also after a local disconnect(), on the
// next loop pass). The connect time-out runs on the loop's clock.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/RunLoop.h"
#include "platform/io/NetError.h"

namespace io {

class TcpSocket;

class TcpSocketDelegate {
public:
    virtual ~TcpSocketDelegate() = default;
    virtual void socketDidConnect(TcpSocket& /*socket*/, const std::string& /*host*/, int /*port*/) {}
    virtual void socketDidRead(TcpSocket& /*socket*/, const std::string& /*bytes*/) {}
    virtual void socketDidWrite(TcpSocket& /*socket*/) {}  // the write buffer emptied
    virtual void socketWillDisconnect(TcpSocket& /*socket*/, const NetError& /*error*/) {}
    virtual void socketDidDisconnect(TcpSocket& /*socket*/) {}
};

class TcpSocket : public std::enable_shared_from_this<TcpSocket> {
public:
    static constexpr size_t kReadChunk = 64 * 1024;

    static std::shared_ptr<TcpSocket> create(std::weak_ptr<TcpSocketDelegate> delegate,
                                             base::RunLoop& loop = base::RunLoop::main());
    ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    void setDelegate(std::weak_ptr<TcpSocketDelegate> delegate) { delegate_ = std::move(delegate); }

    // Starts connecting (host name or IPv4/IPv6 literal). False only when a connection is
    // already open or starting; every other failure reaches the delegate.
    bool connect(const std::string& host, int port, double timeoutSeconds);
    bool isConnected() const { return state_ == State::Connected; }
    bool isConnecting() const { return state_ == State::Resolving || state_ == State::Connecting; }
    bool isDisconnected() const { return state_ == State::Disconnected; }

    // Queues bytes; sent as the socket allows (also those queued while connecting).
    void write(const std::string& bytes);
    void write(const void* data, size_t size) { write(std::string(static_cast<const char*>(data), size)); }
    size_t pendingWriteBytes() const { return out_.size() - outOffset_; }
    // Asks for the next chunk of received bytes (one socketDidRead per call).
    void readData();
    // Closes now; queued bytes are dropped. socketDidDisconnect follows on the next loop pass.
    void disconnect();
    // Sends what is queued, then closes.
    void disconnectAfterWriting();

    const std::string& host() const { return host_; }
    int port() const { return port_; }

    TcpSocket(std::weak_ptr<TcpSocketDelegate> delegate, base::RunLoop& loop);  // use create()

private:
    enum class State { Disconnected, Resolving, Connecting, Connected };

    void startConnect(int family, const void* address, unsigned length);
    void resolved(bool ok, std::vector<std::string> addresses, const std::string& reason);
    bool tryNextAddress();
    void onEvents(short revents);
    void finishConnect();
    void flush();
    void readNow();
    void updateEvents();
    void failWith(NetError error);
    void closeSocket(bool notifyDisconnect);
    std::shared_ptr<TcpSocketDelegate> delegate() const { return delegate_.lock(); }

    base::RunLoop& loop_;
    std::weak_ptr<void> loopLife_;
    std::weak_ptr<TcpSocketDelegate> delegate_;
    State state_ = State::Disconnected;
    int fd_ = -1;
    base::RunLoop::FdId fdId_ = 0;
    base::RunLoop::TimerId timeoutTimer_ = 0;
    uint64_t attempt_ = 0;  // tells a late resolve or time-out from the current attempt
    std::string host_;
    int port_ = 0;
    std::vector<std::string> addresses_;  // resolved sockaddrs not tried yet
    std::string out_;
    size_t outOffset_ = 0;
    bool readPending_ = false;
    bool closeAfterWrite_ = false;
    short watched_ = 0;
};

}  // namespace io
