#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "p2p/core/base/EngineSettings.h"
#include "p2p/core/base/tamm_net.h"
#include "tests/support/TempDir.h"

namespace {

// A loopback HTTP server that answers each connection with the next canned reply, written in
// the given pieces, and then closes the connection.
class LoopbackHttpServer {
public:
    explicit LoopbackHttpServer(std::vector<std::vector<std::string>> replies) : m_replies(std::move(replies)) {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(m_listen, 4);
        socklen_t len = sizeof addr;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~LoopbackHttpServer() {
        shutdown(m_listen, SHUT_RDWR);
        m_thread.join();
        close(m_listen);
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

private:
    void Serve() {
        for (const auto& pieces : m_replies) {
            pollfd p{m_listen, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0 || !(p.revents & POLLIN)) return;
            int fd = accept(m_listen, nullptr, nullptr);
            if (fd < 0) return;
            std::string request;
            char buffer[4096];
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (request.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
                pollfd r{fd, POLLIN, 0};
                if (poll(&r, 1, 100) <= 0) continue;
                ssize_t n = recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<size_t>(n));
            }
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_requests.push_back(request);
            }
            for (const auto& piece : pieces) {
                send(fd, piece.data(), piece.size(), MSG_NOSIGNAL);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            close(fd);
        }
    }

    std::vector<std::vector<std::string>> m_replies;
    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::string> m_requests;
};

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

size_t entries(const std::string& folder) {
    size_t n = 0;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

TEST(GetHttpUrl, WritesA200BodyIntoTheFile) {
    const std::string body = "agent1=127.0.0.1:80\nagent2=127.0.0.2:80\n";
    const struct {
        const char* what;
        std::vector<std::string> pieces;
    } cases[] = {
        {"content length, head in two pieces",
         {"HTTP/1.1 200 OK\r\nContent-Le", "ngth: " + std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, 7),
          body.substr(7)}},
        {"no content length: read to the close", {"HTTP/1.0 200 OK\r\n\r\n" + body.substr(0, 5), body.substr(5)}},
        {"chunked", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n" + body.substr(0, 5) + "\r\n",
                     "1b;ext=1\r\n" + body.substr(5, 27) + "\r", "\n" + std::to_string(body.size() - 32) + "\r\n" +
                     body.substr(32) + "\r\n0\r\n\r\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir(false);
        const std::string dest = dir.file("agent.ini");
        std::ofstream(dest) << "old";
        LoopbackHttpServer server({c.pieces});
        ASSERT_TRUE(GetHttpUrl(server.Url("/cfg/app_agent.cfg").c_str(), dest.c_str()));
        EXPECT_EQ(readAll(dest), body);
        EXPECT_EQ(entries(dir.path()), 1u);  // no temporary file left
        auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].rfind("GET /cfg/app_agent.cfg HTTP/1.1\r\n", 0), 0u);
        EXPECT_NE(requests[0].find("\r\nHost: 127.0.0.1:"), std::string::npos);
    }
}

TEST(GetHttpUrl, FailuresLeaveTheDestinationUntouched) {
    const struct {
        const char* what;
        std::vector<std::string> pieces;
    } cases[] = {
        {"404", {"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found"}},
        {"200 text in a header only", {"HTTP/1.1 500 Oops\r\nX-Note: 200 OK\r\nContent-Length: 0\r\n\r\n"}},
        {"closed before the length", {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort"}},
        {"chunked body cut off", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\na\r\n12345"}},
        {"no head end", {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir(false);
        const std::string dest = dir.file("agent.ini");
        std::ofstream(dest) << "old";
        LoopbackHttpServer server({c.pieces});
        EXPECT_FALSE(GetHttpUrl(server.Url("/x").c_str(), dest.c_str()));
        EXPECT_EQ(readAll(dest), "old");
        EXPECT_EQ(entries(dir.path()), 1u);
    }
}

TEST(GetHttpUrl, RefusesBadUrlsWithoutConnecting) {
    testsupport::TempDir dir(false);
    const std::string dest = dir.file("f");
    EXPECT_FALSE(GetHttpUrl(("http://" + std::string(32, 'h') + "/x").c_str(), dest.c_str()));
    EXPECT_FALSE(GetHttpUrl("ftp://127.0.0.1/x", dest.c_str()));
    EXPECT_FALSE(GetHttpUrl("http://127.0.0.1:1/x\r\nEvil: 1", dest.c_str()));
    EXPECT_FALSE(GetHttpUrl("http://127.0.0.1:1/x", dest.c_str()));  // nothing listens on port 1
    EXPECT_EQ(entries(dir.path()), 0u);
}

class FixedTracker : public ITrackerIpSource {
public:
    uint32_t GetTrackerIp() override { return inet_addr("192.0.2.9"); }
};

TEST(ParseUrl, SchemesPortsAndHosts) {
    const struct {
        const char* url;
        int result;
        const char* ip;
        uint16_t port;
    } cases[] = {
        {"http://127.0.0.1:81/path?q=1", 0, "127.0.0.1", 81},
        {"http://127.0.0.1/announce", 0, "127.0.0.1", 80},
        {"udp://127.0.0.1/announce", 0, "127.0.0.1", 8080},
        {"udp://127.0.0.1:6969", 0, "127.0.0.1", 6969},
        {"http://localhost:8000", 0, "127.0.0.1", 8000},
        {"ftp://127.0.0.1/", -1, nullptr, 0},
        {"http://127.0.0.1:99999/", -1, nullptr, 0},
        {"http://127.0.0.1:abc/", -1, nullptr, 0},
        {"http://:80/", -1, nullptr, 0},
        {"http://no-such-host.invalid/", -1, nullptr, 0},
    };
    for (const auto& c : cases) {
        uint32_t ip = 0;
        uint16_t port = 0;
        EXPECT_EQ(ParseUrl(c.url, &ip, &port), c.result) << c.url;
        if (c.result != 0) continue;
        EXPECT_EQ(ip, inet_addr(c.ip)) << c.url;
        EXPECT_EQ(port, htons(c.port)) << c.url;  // network order
    }
}

TEST(ParseUrl, TrackerHostComesFromTheTrackerAgent) {
    CEngineSettings saved = CEngineSettings::Get();
    CEngineSettings settings = saved;
    settings.trackerHost = "tracker.korvel.invalid";
    CEngineSettings::Set(settings);
    FixedTracker tracker;
    TammSetTrackerIpSource(&tracker);
    uint32_t ip = 0;
    uint16_t port = 0;
    EXPECT_EQ(ParseUrl("udp://tracker.korvel.invalid:8000/announce", &ip, &port), 0);
    EXPECT_EQ(ip, inet_addr("192.0.2.9"));
    EXPECT_EQ(port, htons(8000));
    TammSetTrackerIpSource(nullptr);
    CEngineSettings::Set(saved);
}

TEST(GetHttpHeaderValue, ReturnsTheTextUpToTheLineEnd) {
    const char* head = "HTTP/1.1 200 OK\r\nContent-Length: 12\r\nX-Empty:\r\nTail: none";
    EXPECT_EQ(GetHttpHeaderValue(head, "content-length:"), " 12");
    EXPECT_EQ(GetHttpHeaderValue(head, "Content-Length: "), "12");
    EXPECT_EQ(GetHttpHeaderValue(head, "X-Empty:"), "");
    EXPECT_EQ(GetHttpHeaderValue(head, "Tail:"), "");  // no "\r\n" after it
    EXPECT_EQ(GetHttpHeaderValue(head, "Missing:"), "");
    std::string longHead = "A:" + std::string(3000, 'v') + "\r\n";
    EXPECT_EQ(GetHttpHeaderValue(longHead.c_str(), "A:").size(), 1023u);
}

TEST(AsynConnect, ReportsTheResultAndRestoresBlockingMode) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    ASSERT_EQ(listen(listener, 1), 0);

    int fd = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_TRUE(AsynConnect(fd, &addr, 2));
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    close(fd);
    close(listener);  // the port is closed now

    fd = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_FALSE(AsynConnect(fd, &addr, 2));
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    close(fd);

    fd = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_TRUE(SetNonBlockMode(fd));
    EXPECT_NE(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    close(fd);
    EXPECT_FALSE(SetNonBlockMode(-1));
}

}  // namespace
