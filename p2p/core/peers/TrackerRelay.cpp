#include "p2p/core/peers/TrackerRelay.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "p2p/core/base/EngineSettings.h"
#include "p2p/core/base/IniFile.h"
#include "p2p/core/base/tamm_common.h"
#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/tamm_net.h"
#include "p2p/core/base/thread.h"
#include "p2p/core/peers/TrackerAgent.h"

namespace relay {

std::vector<Agent> ReadAgentList(const std::string& iniPath, const std::function<bool()>& keepGoing) {
    std::vector<Agent> out;
    CIniFile ini(iniPath.c_str());
    for (int n = 0; keepGoing(); ++n) {
        char ipKey[16], portKey[16], ip[20] = {}, port[8] = {};
        snprintf(ipKey, sizeof ipKey, "ip%d", n);
        snprintf(portKey, sizeof portKey, "port%d", n);
        if (ini.GetString("AGENTLIST", ipKey, ip, sizeof ip) <= 0 || ini.GetString("AGENTLIST", portKey, port, sizeof port) <= 0)
            break;
        out.push_back(Agent{inet_addr(ip), htons(uint16_t(atoi(port)))});
    }
    return out;
}

bool ReadRememberedAgent(const std::string& iniPath, Agent& out) {
    CIniFile ini(iniPath.c_str());
    char ip[20] = {};
    if (ini.GetString("AGENTLIST", "ip", ip, sizeof ip) <= 0) return false;
    out.ip = inet_addr(ip);
    out.port = htons(uint16_t(ini.GetInt("AGENTLIST", "port", 80)));
    return true;
}

bool TakeFrames(uint8_t* buffer, size_t& have, const std::function<void(const uint8_t*, uint32_t)>& take) {
    size_t at = 0;
    bool sound = true;
    while (have - at >= 2) {
        const size_t length = size_t(buffer[at]) << 8 | buffer[at + 1];
        if (length < kMinFrame || length > kBufferBytes) {
            sound = false;
            break;
        }
        if (length > have - at) break;
        take(buffer + at, uint32_t(length));
        at += length;
    }
    if (!sound) {
        have = 0;
        return false;
    }
    std::memmove(buffer, buffer + at, have - at);
    have -= at;
    return true;
}

}  // namespace relay

namespace {
uint64_t MicroClock() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return uint64_t(tv.tv_sec) * 1000000u + uint64_t(tv.tv_usec);
}
}  // namespace

void CTrackerRelay::Start(CTrackerAgent& agent) {
    if (m_started) return;
    m_agent = &agent;
    m_started = TammCreateThread(&m_thread, &CTrackerRelay::Routine, this) == 0;
}

void CTrackerRelay::Wake() {
    {
        std::lock_guard<std::mutex> guard(m_wakeMutex);
        m_woken = true;
    }
    m_wakeCv.notify_all();
}

void CTrackerRelay::Pause() {
    const uint64_t now = TammGetTickCount();
    const bool agentMode = m_agent->IsAgentMode();
    // In agent mode the pass looks at its work every 200 ms, unless a connect is held off: then
    // nothing can go before the next try.
    if (agentMode && m_nextConnect <= now + 200) {
        TammSleep(200);
        return;
    }
    uint64_t due = m_switchTime + kSwitchMs;
    if (agentMode) due = std::min(due, m_nextConnect);
    // At most a minute, so a clock set back does not hold the switch off for longer.
    const uint64_t ms = due > now ? std::min<uint64_t>(due - now, 1000 * 60) : 0;
    std::unique_lock<std::mutex> lock(m_wakeMutex);
    m_wakeCv.wait_for(lock, std::chrono::milliseconds(std::max<uint64_t>(ms, 200)),
                      [&] { return m_woken || !m_agent->IsRunning() || (!agentMode && m_agent->IsAgentMode()); });
    m_woken = false;
}

void CTrackerRelay::Stop() {
    Wake();
    if (m_started) TammJoinThread(m_thread, nullptr);
    m_started = false;
    CloseSocket();
    m_ip.store(0);
    m_port.store(htons(80));
}

void* CTrackerRelay::Routine(void* self) {
    static_cast<CTrackerRelay*>(self)->Run();
    return nullptr;
}

void CTrackerRelay::ResolveAgentHost(const char* logLine) {
    const CEngineSettings s = CEngineSettings::Get();
    uint32_t ip = DnsParse(s.agentHost.c_str());
    if (ip == 0) inet_pton(AF_INET, s.agentFallbackAddress.c_str(), &ip);
    m_ip.store(ip);
    m_port.store(htons(s.agentPort));
    char text[16];
    TammWriteLog(0, logLine, IpToStr(ip, text));
}

void CTrackerRelay::LoadAgents() {
    m_ip.store(0);
    m_list.clear();
    m_index = 0;
    relay::Agent remembered;
    if (relay::ReadRememberedAgent(m_iniPath, remembered)) {
        m_ip.store(remembered.ip);
        m_port.store(remembered.port);
    }
    const std::string url = "http://" + CEngineSettings::Get().agentUpdateHost + "/app_agent.cfg";
    if (GetHttpUrl(url.c_str(), m_iniPath.c_str()))
        m_list = relay::ReadAgentList(m_iniPath, [this] { return m_agent->IsRunning(); });
    else
        TammWriteLog(1, "trackeragent can't get agent.ini\n");
    m_listSize.store(m_list.size());
    if (!m_list.empty() && m_ip.load() == 0) {
        m_index = size_t((MicroClock() >> 8) % m_list.size());
        m_ip.store(m_list[m_index].ip);
        m_port.store(m_list[m_index].port);
    }
    if (m_list.empty() && m_ip.load() == 0) ResolveAgentHost("*****tread agent ip %s\n");
}

void CTrackerRelay::CloseSocket() {
    if (m_socket >= 0) close(m_socket);
    m_socket = -1;
    m_have = 0;
}

bool CTrackerRelay::Connect() {
    m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    m_have = 0;
    if (m_socket <= 0) {
        m_socket = -1;
        return false;
    }
    const int fd = m_socket;
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags == -1 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) == -1) {
        TammWriteLog(3, "connect set sock %d non blocking failed %d\n", fd, errno);
        return false;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = m_ip.load();
    to.sin_port = m_port.load();
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) return true;
    if (errno != EINPROGRESS) return false;
    for (int left = kConnectMs; left > 0 && m_agent->IsRunning(); left -= 200) {
        pollfd p{fd, POLLOUT, 0};
        const int r = poll(&p, 1, 200);
        if (r < 0) {
            TammWriteLog(3, "connect error %d, result %d, s %d\n", errno, r, fd);
            return false;
        }
        if (r == 0) continue;
        if (p.revents & POLLOUT) {
            int error = 0;
            socklen_t len = sizeof error;
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
                TammWriteLog(3, "trackeragent connect getsockopt fail\n");
            else if (error == 0)
                return true;
            else
                TammWriteLog(3, "trackeragent connect getsockopt sock error %d\n", error);
        }
        TammWriteLog(3, "++++++++++ trackeragent connect failed %d, sock %d +++++++++++++++++\n", errno, fd);
        return false;
    }
    return false;
}

bool CTrackerRelay::SendStep() {
    uint8_t id[20];
    m_agent->GetPeerId(id);
    for (const auto& msg : m_agent->Queue().TakeRelaySends(TammGetTickCount(), m_agent->IsLogin(), 10, id)) {
        size_t sent = 0;
        while (sent < msg.size()) {
            ssize_t n = send(m_socket, msg.data() + sent, msg.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += size_t(n);
                continue;
            }
            if (n < 0 && errno == EAGAIN) {
                pollfd p{m_socket, POLLOUT, 0};
                if (poll(&p, 1, 1000) > 0) continue;
            }
            return false;
        }
    }
    return true;
}

void CTrackerRelay::Run() {
    m_switchTime = TammGetTickCount();
    LoadAgents();
    while (m_agent->IsRunning()) {
        if (m_socket < 0) {
            Pause();
        } else {
            ssize_t n = recv(m_socket, m_buffer + m_have, sizeof m_buffer - m_have, 0);
            if (n == 0) {
                CloseSocket();
            } else if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    TammSleep(100);
                } else {
                    printf("err: %d\n", errno);
                    CloseSocket();
                }
            } else {
                m_have += size_t(n);
                const bool sound = relay::TakeFrames(m_buffer, m_have, [this](const uint8_t* msg, uint32_t length) {
                    if (m_agent->OnRelayMessage(msg, length)) m_switchTime = TammGetTickCount();
                });
                if (!sound) {
                    TammWriteLog(4, "tracker relay stream out of frame, closed\n");
                    CloseSocket();
                }
            }
        }
        const uint64_t now = TammGetTickCount();
        if (now >= m_switchTime + kSwitchMs) {
            if (m_list.empty()) {
                ResolveAgentHost("*****2m update agent ip %s\n");
            } else {
                m_index = (m_index + 1) % m_list.size();
                m_ip.store(m_list[m_index].ip);
                m_port.store(m_list[m_index].port);
            }
            m_switchTime = now;
            m_retryMs = m_nextConnect = 0;
        }
        if (m_agent->IsAgentMode() && m_agent->IsRunning() &&
            m_agent->Queue().HasRelayWork(TammGetTickCount(), m_agent->IsLogin())) {
            if (m_socket < 0) {
                if (TammGetTickCount() >= m_nextConnect) {
                    if (Connect()) {
                        m_retryMs = 0;
                    } else {
                        CloseSocket();
                        m_retryMs = m_retryMs ? std::min(m_retryMs * 2, kRetryLastMs) : kRetryFirstMs;
                        m_nextConnect = TammGetTickCount() + m_retryMs;
                    }
                }
                m_have = 0;
            } else if (!SendStep()) {
                CloseSocket();
            }
        }
        if (m_agent->Queue().AwaitingEmpty() && m_agent->Queue().PendingSize() == 0) {
            if (m_socket >= 0) CloseSocket();
            m_retryMs = m_nextConnect = 0;
        }
    }
    CloseSocket();
}

void CTrackerRelay::OnAgentLogin() {
    unlink(m_iniPath.c_str());
    CIniFile ini(m_iniPath.c_str());
    const uint32_t ip = ntohl(m_ip.load());
    char text[20], port[8];
    snprintf(text, sizeof text, "%d.%d.%d.%d", int(ip >> 24), int((ip >> 16) & 0xFF), int((ip >> 8) & 0xFF), int(ip & 0xFF));
    snprintf(port, sizeof port, "%d", int(ntohs(m_port.load())));
    ini.WriteString("AGENTLIST", "ip", text);
    ini.WriteString("AGENTLIST", "port", port);
}
