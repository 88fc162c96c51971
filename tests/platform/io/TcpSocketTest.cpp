// The run-loop socket over real loopback connections.
#include "platform/io/TcpSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>

#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"
#include "tests/support/StandinFixture.h"

namespace {

// Counts the callbacks and keeps their data. The order list takes in connect, will and did only,
// so a test can compare it whatever number of reads and writes took place.
struct Recorder : io::TcpSocketDelegate {
    int connected = 0, disconnected = 0, willDisconnect = 0, wrote = 0;
    std::vector<std::string> chunks;
    std::string received;
    io::NetError error;
    std::vector<std::string> order;
    bool readAgain = true;

    void socketDidConnect(io::TcpSocket& socket, const std::string&, int) override {
        ++connected;
        order.push_back("connect");
        // The socket hands over one chunk per request, so without this first call nothing would be
        // received.
        socket.readData();
    }
    void socketDidRead(io::TcpSocket& socket, const std::string& bytes) override {
        chunks.push_back(bytes);
        received += bytes;
        // With readAgain off, the test itself decides when the next chunk may come.
        if (readAgain) socket.readData();
    }
    void socketDidWrite(io::TcpSocket&) override { ++wrote; }
    void socketWillDisconnect(io::TcpSocket&, const io::NetError& e) override {
        ++willDisconnect;
        error = e;
        order.push_back("will");
    }
    void socketDidDisconnect(io::TcpSocket&) override {
        ++disconnected;
        order.push_back("did");
    }
};

// A plain listening socket on 127.0.0.1 that the test drives by hand.
struct Listener {
    int fd = -1;
    int port = 0;
    // The port in the zeroed address is 0, which makes the kernel pick a free one; getsockname()
    // then tells which. The kernel completes handshakes for a listening socket by itself, so a
    // client can be connected before the test calls accept().
    explicit Listener(int backlog = 8) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(fd, backlog);
        socklen_t len = sizeof addr;
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
    }
    // Closes the listening descriptor only; a descriptor got from accept() belongs to the test.
    ~Listener() { close(fd); }
};

class TcpSocketTest : public ::testing::Test {
protected:
    void SetUp() override { base::RunLoop::resetMain(std::make_shared<base::ManualClock>()); }
    base::RunLoop& loop() { return base::RunLoop::main(); }
};

// Echo server as a stand-in feature would write it: every byte read goes back. It frees a
// connection when the client's close reaches it; a test waits for that before the service
// stops, or a slow run would leave the connection behind.
std::atomic<int> echoOpen{0};
// The read callback moves the whole input buffer to the output, which also empties the input.
void installEcho(standin::Service& service) {
    service.addTcpListener("echo", [](bufferevent* bev) {
        ++echoOpen;
        bufferevent_setcb(
            bev, [](bufferevent* b, void*) { bufferevent_write_buffer(b, bufferevent_get_input(b)); }, nullptr,
            [](bufferevent* b, short events, void*) {
                if (events & (BEV_EVENT_EOF | BEV_EVENT_ERROR)) {
                    // Freed first and counted down after, so a test that sees zero knows the
                    // release is done.
                    bufferevent_free(b);
                    --echoOpen;
                }
            },
            nullptr);
        // A new bufferevent does not read until EV_READ is enabled.
        bufferevent_enable(bev, EV_READ | EV_WRITE);
    });
}

TEST_F(TcpSocketTest, EchoRoundTripOfALargeWriteArrivesWholeInChunks) {
    testsupport::StandinFixture standin;
    // The listener is added on the server's own loop, and the call waits for it, so the port can
    // be looked up right after.
    standin->runOnLoopSync([&] { installEcho(standin.service()); });
    auto recorder = std::make_shared<Recorder>();
    auto socket = io::TcpSocket::create(recorder);
    ASSERT_TRUE(socket->connect("127.0.0.1", standin.port("echo"), 8));
    EXPECT_FALSE(socket->connect("127.0.0.1", standin.port("echo"), 8)) << "already connecting";

    std::string payload;
    // The letters repeat every 26 bytes, so pieces that arrive in the wrong order show up in the
    // comparison, which a constant filler would hide.
    for (int i = 0; i < 300000; ++i) payload.push_back(char('a' + i % 26));
    socket->write(payload.substr(0, 1000));  // queued before the connect completes
    socket->write(payload.substr(1000));
    ASSERT_TRUE(loop().runUntil([&] { return recorder->received.size() >= payload.size(); }, 10000));
    EXPECT_EQ(recorder->connected, 1);
    EXPECT_TRUE(socket->isConnected());
    EXPECT_EQ(recorder->received, payload);
    EXPECT_GT(recorder->chunks.size(), 1u);
    for (auto& chunk : recorder->chunks) EXPECT_LE(chunk.size(), io::TcpSocket::kReadChunk);
    // Two writes were queued, but the test does not insist on a report for each of them.
    EXPECT_GE(recorder->wrote, 1);

    socket->disconnect();
    EXPECT_TRUE(socket->isDisconnected());
    EXPECT_EQ(recorder->disconnected, 0) << "reported on the next pass";
    loop().runUntilIdle();
    EXPECT_EQ(recorder->disconnected, 1);
    EXPECT_EQ(recorder->willDisconnect, 0) << "a local close is no error";
    EXPECT_TRUE(loop().runUntil([] { return echoOpen.load() == 0; }, 5000));
}

TEST_F(TcpSocketTest, OneChunkPerReadRequest) {
    Listener listener;
    auto recorder = std::make_shared<Recorder>();
    recorder->readAgain = false;
    auto socket = io::TcpSocket::create(recorder);
    socket->connect("127.0.0.1", listener.port, 8);
    ASSERT_TRUE(loop().runUntil([&] { return recorder->connected == 1; }, 5000));
    int peer = accept(listener.fd, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    ASSERT_EQ(send(peer, "first", 5, 0), 5);
    ASSERT_TRUE(loop().runUntil([&] { return recorder->chunks.size() == 1; }, 5000));
    ASSERT_EQ(send(peer, "second", 6, 0), 6);
    // The condition is never true, so this just runs the loop for 100 ms, time enough for an
    // unrequested read to show itself.
    loop().runUntil([] { return false; }, 100);
    EXPECT_EQ(recorder->chunks.size(), 1u) << "nothing read until asked";
    socket->readData();
    ASSERT_TRUE(loop().runUntil([&] { return recorder->chunks.size() == 2; }, 5000));
    EXPECT_EQ(recorder->chunks[1], "second");

    close(peer);  // the peer leaves: an error, then the disconnect
    // The previous request was used up by "second", so a new one is made to meet the end of the
    // stream.
    socket->readData();
    ASSERT_TRUE(loop().runUntil([&] { return recorder->disconnected == 1; }, 5000));
    EXPECT_EQ(recorder->willDisconnect, 1);
    EXPECT_EQ(recorder->error.kind, io::NetError::Kind::Other);
    EXPECT_EQ(recorder->order, (std::vector<std::string>{"connect", "will", "did"}));
}

TEST_F(TcpSocketTest, RefusedConnectIsReportedAsDisconnectWithError) {
    int port;
    {
        // The listener closes at the end of this scope and leaves a port number that refuses
        // connections.
        Listener gone;
        port = gone.port;
    }
    auto recorder = std::make_shared<Recorder>();
    auto socket = io::TcpSocket::create(recorder);
    // The call still returns true: the refusal arrives later, through the delegate.
    ASSERT_TRUE(socket->connect("127.0.0.1", port, 8));
    ASSERT_TRUE(loop().runUntil([&] { return recorder->disconnected == 1; }, 5000));
    EXPECT_EQ(recorder->connected, 0);
    EXPECT_EQ(recorder->error.kind, io::NetError::Kind::Connect);
    EXPECT_EQ(recorder->error.code, ECONNREFUSED);
    EXPECT_EQ(recorder->order, (std::vector<std::string>{"will", "did"}));
}

TEST_F(TcpSocketTest, ConnectTimesOutOnTheLoopClock) {
    // Fill the backlog of a listener that never accepts, so a further SYN goes unanswered.
    Listener listener(0);
    std::vector<int> fillers;
    // The sockets are non-blocking because some of these connects get no answer and would
    // otherwise hold up the test.
    for (int i = 0; i < 8; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(uint16_t(listener.port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        fillers.push_back(fd);
    }
    auto recorder = std::make_shared<Recorder>();
    auto socket = io::TcpSocket::create(recorder);
    socket->connect("127.0.0.1", listener.port, 8);
    // Real time for a handshake to succeed if the queue still had room; in that case the timeout
    // cannot be tested here.
    loop().runUntil([] { return false; }, 50);
    if (recorder->connected) {
        // The skip below returns from the test at once, so the descriptors are closed before it.
        for (int fd : fillers) close(fd);
        GTEST_SKIP() << "the kernel accepted past the backlog";
    }
    // The limit of 8 s is 8000 ms: nothing may happen at 7999, and the next millisecond reports
    // the error.
    loop().advance(7999);
    EXPECT_EQ(recorder->willDisconnect, 0);
    loop().advance(1);
    EXPECT_EQ(recorder->willDisconnect, 1);
    EXPECT_EQ(recorder->error.kind, io::NetError::Kind::Timeout);
    // The error is reported inside advance(), while the final disconnect is checked only after the
    // loop has run again.
    loop().runUntilIdle();
    EXPECT_EQ(recorder->disconnected, 1);
    EXPECT_EQ(recorder->connected, 0);
    for (int fd : fillers) close(fd);
}

TEST_F(TcpSocketTest, DelegateIsHeldWeaklyAndAHostNameResolves) {
    Listener listener;
    auto recorder = std::make_shared<Recorder>();
    auto socket = io::TcpSocket::create(recorder);
    socket->connect("localhost", listener.port, 8);
    ASSERT_TRUE(loop().runUntil([&] { return recorder->connected == 1; }, 5000));
    int peer = accept(listener.fd, nullptr, nullptr);
    std::weak_ptr<Recorder> weak = recorder;
    // This was the only strong reference in the test, so the weak pointer expires only if the
    // socket keeps none of its own.
    recorder.reset();
    EXPECT_TRUE(weak.expired());
    // The byte answers the read that the recorder requested on connecting, now that the recorder
    // is gone.
    send(peer, "x", 1, 0);
    loop().runUntil([] { return false; }, 50);  // a read with no delegate is dropped quietly
    close(peer);
    socket->disconnect();
    loop().runUntilIdle();
}

}  // namespace
