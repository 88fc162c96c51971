// A plain loopback HTTP client for the local server's tests: connect, send raw request bytes,
// read with deadlines, tell a closed connection from a quiet one.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace httptest {

using Clock = std::chrono::steady_clock;

// Waits (polling every 2 ms) until `done` or the time is up; the last `done()`.
inline bool waitFor(const std::function<bool()>& done, int timeoutMs = 5000) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (Clock::now() >= deadline) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class Client {
public:
    // `receiveBuffer` > 0 shrinks the socket's receive buffer before the connect (a slow player).
    explicit Client(int port, int receiveBuffer = 0, uint32_t address = INADDR_LOOPBACK) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(uint16_t(port));
        addr.sin_addr.s_addr = htonl(address);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Client() { close(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool ok() const { return fd_ >= 0; }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    bool send(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += size_t(n);
        }
        return true;
    }
    bool get(const std::string& path, const std::string& headers = "") {
        return send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n");
    }

    // Reads into received() until it holds at least `count` bytes, the peer closes or the time
    // is up; true when `count` bytes arrived.
    bool readAtLeast(size_t count, int timeoutMs = 5000) {
        auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (data_.size() < count && !closed_) {
            int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
            if (left <= 0) break;
            readOnce(left);
        }
        return data_.size() >= count;
    }
    // Reads until the blank line of a response head; true when it came.
    bool readHead(int timeoutMs = 5000) {
        auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (data_.find("\r\n\r\n") == std::string::npos && !closed_) {
            int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
            if (left <= 0) break;
            readOnce(left);
        }
        return data_.find("\r\n\r\n") != std::string::npos;
    }
    // Takes the response head (through its blank line) off the received bytes.
    std::string takeHead() {
        size_t end = data_.find("\r\n\r\n");
        if (end == std::string::npos) return "";
        std::string head = data_.substr(0, end + 4);
        data_.erase(0, end + 4);
        return head;
    }
    // Reads until the peer closes; true when it did within the time.
    bool readToClose(int timeoutMs = 5000) {
        auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!closed_) {
            int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
            if (left <= 0) break;
            readOnce(left);
        }
        return closed_;
    }
    // Reads for `ms`; the bytes that came meanwhile.
    size_t readFor(int ms) {
        size_t before = data_.size();
        auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        while (!closed_) {
            int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
            if (left <= 0) break;
            readOnce(left);
        }
        return data_.size() - before;
    }

    std::string& received() { return data_; }
    bool closed() const { return closed_; }
    int fd() const { return fd_; }

private:
    void readOnce(int timeoutMs) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return;
        char buffer[65536];
        ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        if (n > 0)
            data_.append(buffer, size_t(n));
        else
            closed_ = true;
    }

    int fd_ = -1;
    bool closed_ = false;
    std::string data_;
};

}  // namespace httptest
