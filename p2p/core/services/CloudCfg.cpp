/*
 * Fetches numeric settings by key over TCP and stores ten of them in the timing globals.
 * RefreshTimingValues lists the keys of kTimingGlobals and hands them to GetCloudCfg, which opens
 * a connection per pass and calls GetConfigValue for one key after another. CCloudCfgReply puts
 * together a reply that may arrive in pieces. The socket is a local of the caller, with -1 meaning
 * closed, so CCloudCfg itself holds no connection between calls.
 */
#include "p2p/core/services/CloudCfg.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "p2p/core/base/EngineSettings.h"
#include "p2p/core/base/tamm_common.h"
#include "p2p/core/base/tamm_log.h"

// Atomic so that they can be read while RefreshTimingValues stores new values. Each is stored on
// its own, so a reader of several may briefly see old and new ones mixed.
std::atomic<int32_t> g_iNoLimitSpeedPushDataSeconds{35};
std::atomic<int32_t> g_iNoLimitSpeedPushDataTsNum{10};
std::atomic<int32_t> g_iPushDataVideorateRatio{140};
std::atomic<int32_t> g_iCdnModeTimePoint{25};
std::atomic<int32_t> g_iMixModeTimePoint{60};
std::atomic<int32_t> g_iP2pdcdnModeTimePoint{80};
std::atomic<int32_t> g_iP2pModeTimePoint{200};
std::atomic<int32_t> g_iRandomP2pModeTimePoint{300};
std::atomic<int32_t> g_iMaxRandomP2pPercentage{10};
std::atomic<int32_t> g_iRestartP2pModeTimePoint{100};

namespace {

const char* const kSourceFile = "CloudCfg.cpp";

std::atomic<TammDnsForgetHook> g_dnsForget{nullptr};

// Ties a key to the global it sets and to the log line that shows it; logLine must hold exactly
// one %d, as the value is its only argument.
struct TimingGlobal {
    uint16_t key;
    std::atomic<int32_t>* global;
    const char* logLine;
};

// RefreshTimingValues takes its requests, stores and log lines from this table, so a row added
// here is enough for all three.
const TimingGlobal kTimingGlobals[] = {
    {1101, &g_iNoLimitSpeedPushDataSeconds, "g_iNoLimitSpeedPushDataSeconds = %d\n"},
    {1102, &g_iNoLimitSpeedPushDataTsNum, "g_iNoLimitSpeedPushDataTsNum = %d\n"},
    {1103, &g_iPushDataVideorateRatio, "g_iPushDataVideorateRatio = %d\n"},
    {1104, &g_iCdnModeTimePoint, "g_iCdnModeTimePoint = %d\n"},
    {1105, &g_iMixModeTimePoint, "g_iMixModeTimePoint = %d\n"},
    {1106, &g_iP2pdcdnModeTimePoint, "g_iP2pdcdnModeTimePoint = %d\n"},
    {1107, &g_iP2pModeTimePoint, "g_iP2pModeTimePoint = %d\n"},
    {1108, &g_iRandomP2pModeTimePoint, "g_iRandomP2pModeTimePoint = %d\n"},
    {1109, &g_iMaxRandomP2pPercentage, "g_iMaxRandomP2pPercentage = %d\n"},
    {1110, &g_iRestartP2pModeTimePoint, "g_iRestartP2pModeTimePoint = %d\n"},
};

uint16_t ReadBe16(const unsigned char* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// Splits the milliseconds because tv_usec must stay below one million: 2500 becomes 2 s and 500000
// us. With 0 the socket options mean no time-out at all.
void SetSocketTimeouts(int sock, int timeoutMs) {
    timeval tv{};
    tv.tv_sec = timeoutMs / 1000;
    tv.tv_usec = (timeoutMs % 1000) * 1000;
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

}  // namespace

void TammSetDnsForgetHook(TammDnsForgetHook hook) { g_dnsForget.store(hook); }

void TammForgetDnsHost(const char* host) {
    if (!host) return;
    // The hook is loaded once into a local, so a change between the test and the call cannot make
    // it call null.
    if (TammDnsForgetHook hook = g_dnsForget.load()) hook(host);
}

// Key 1101 gives the bytes 00 08 00 79 04 4D 00 00: length, version 121, key, and two zero bytes.
void BuildCloudCfgRequest(uint16_t key, unsigned char out[8]) {
    out[0] = static_cast<unsigned char>(kCloudCfgRequestLength >> 8);
    out[1] = static_cast<unsigned char>(kCloudCfgRequestLength & 0xFF);
    out[2] = static_cast<unsigned char>(kCloudCfgVersion >> 8);
    out[3] = static_cast<unsigned char>(kCloudCfgVersion & 0xFF);
    out[4] = static_cast<unsigned char>(key >> 8);
    out[5] = static_cast<unsigned char>(key & 0xFF);
    out[6] = 0;
    out[7] = 0;
}

bool CCloudCfgReply::First(const unsigned char* data, int length) {
    if (!data || length < kCloudCfgHeaderLength) return false;
    // Stored before the comparison so that the caller can log the key that came back when it is
    // the wrong one.
    m_returnedKey = ReadBe16(data + 2);
    if (m_returnedKey != m_key) return false;
    // The length on the wire counts the header too: 12 means a value of 4 bytes.
    m_valueLength = static_cast<uint16_t>(ReadBe16(data) - kCloudCfgHeaderLength);
    int available = length - kCloudCfgHeaderLength;
    m_received = available < m_valueLength ? available : m_valueLength;
    // m_received may count a value longer than four bytes, but only the first four are kept, which
    // is all m_value has room for.
    for (int i = 0; i < m_received && i < 4; ++i) m_value[i] = data[kCloudCfgHeaderLength + i];
    return true;
}

// Continues where the last receive ended: if First got 2 of 4 value bytes, the next 2 go to
// positions 2 and 3.
void CCloudCfgReply::More(const unsigned char* data, int length) {
    if (!data || length <= 0) return;
    int missing = m_valueLength - m_received;
    int copy = length < missing ? length : missing;
    for (int i = 0; i < copy; ++i) {
        int at = m_received + i;
        if (at < 4) m_value[at] = data[i];
    }
    m_received += length;
}

// Leaves *value alone unless the reply is complete. The bytes 00 00 00 23 give 35, and FF FF FF FF
// gives -1.
bool CCloudCfgReply::GetValue(int32_t* value) const {
    if (m_received != m_valueLength || m_valueLength != 4) return false;
    if (value) {
        uint32_t v = uint32_t(m_value[0]) << 24 | uint32_t(m_value[1]) << 16 | uint32_t(m_value[2]) << 8 | m_value[3];
        *value = static_cast<int32_t>(v);
    }
    return true;
}

CCloudCfg* CCloudCfg::Instance() {
    // Created on first use, which the language makes thread-safe, and never deleted, so it stays
    // usable while the process shuts down.
    static CCloudCfg* instance = new CCloudCfg();
    return instance;
}

// The fallback counts only if it parses as an IPv4 address; 0 comes back when the lookup fails as
// well.
uint32_t CCloudCfg::ParseServerIp() {
    CEngineSettings settings = CEngineSettings::Get();
    in_addr fallback{};
    uint32_t ip = inet_pton(AF_INET, settings.cloudCfgFallbackAddress.c_str(), &fallback) == 1 ? fallback.s_addr : 0;
    uint32_t resolved = DnsParse(settings.cloudCfgHost.c_str());
    return resolved != 0 ? resolved : ip;
}

bool CCloudCfg::OpenTcpSocket(int& sock) {
    // An open socket is returned as it is, without a test that the peer is still there.
    if (sock != -1) return true;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    CEngineSettings settings = CEngineSettings::Get();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ParseServerIp();
    address.sin_port = htons(settings.cloudCfgPort);
    // The send time-out also bounds connect. Sends use MSG_NOSIGNAL against SIGPIPE.
    SetSocketTimeouts(fd, settings.cloudCfgTimeoutMs);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // Saved at once, because the calls that follow may change errno before it is logged.
        int error = errno;
        char dotted[16] = {};
        IpToStr(address.sin_addr.s_addr, dotted);
        TammWriteLog(4, "%s_%d connect %s:%d error = %d\n", "OpenTcpSocket", 65, dotted, settings.cloudCfgPort, error);
        // Makes the next attempt look the host up anew instead of going back to the address that
        // just failed.
        TammForgetDnsHost(settings.cloudCfgHost.c_str());
        close(fd);
        sock = -1;
        return false;
    }
    sock = fd;
    return true;
}

bool CCloudCfg::GetConfigValue(int sock, uint16_t key, int32_t& value) {
    if (sock < 0) return false;
    unsigned char request[kCloudCfgRequestLength];
    BuildCloudCfgRequest(key, request);
    if (send(sock, request, sizeof request, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof request)) {
        TammWriteLog(4, "%s:%s_%d error = %d\n", kSourceFile, "GetConfigValue", 112, errno);
        return false;
    }
    unsigned char buffer[kCloudCfgReceiveChunk] = {};
    ssize_t got = recv(sock, buffer, sizeof buffer, 0);
    // Covers an orderly close (0 bytes) as well as a cut-off header; a receive error is negative
    // and goes on to the next test.
    if (got >= 0 && got < kCloudCfgHeaderLength) {
        TammWriteLog(4, "%s:%s_%d error = %d\n", kSourceFile, "GetConfigValue", 121, errno);
        return false;
    }
    CCloudCfgReply reply(key);
    // After a receive error the buffer is still zeroed, so it is read as a header with key 0 and a
    // request for a nonzero key ends here.
    if (!reply.First(buffer, got < 0 ? kCloudCfgHeaderLength : static_cast<int>(got))) {
        TammWriteLog(4, "%s:%s_%d key = %d,retkey = %d\n", kSourceFile, "GetConfigValue", 129, key, reply.ReturnedKey());
        return false;
    }
    if (got < 0) return false;  // the zeroed buffer echoed key 0
    // On a close or an error the loop stops with bytes still missing, and GetValue below then
    // refuses the reply.
    while (reply.NeedsMore()) {
        ssize_t more = recv(sock, buffer, sizeof buffer, 0);
        if (more <= 0) {
            TammWriteLog(4, "%s:%s_%d error = %d\n", kSourceFile, "GetConfigValue", 151, errno);
            break;
        }
        reply.More(buffer, static_cast<int>(more));
    }
    if (!reply.GetValue(&value)) {
        TammWriteLog(4, "%s:%s_%d recvlen = %d,valuelen = %d\n", kSourceFile, "GetConfigValue", 169, reply.Received(),
                     reply.ValueLength());
        return false;
    }
    TammWriteLog(0, "key %d value = %d\n", key, value);
    return true;
}

void CCloudCfg::CloseSocket(int& sock) {
    if (sock != -1) close(sock);
    sock = -1;
}

int CCloudCfg::GetValue(uint16_t key, int32_t& value) {
    int sock = -1;
    if (!OpenTcpSocket(sock)) return 0;
    bool answered = GetConfigValue(sock, key, value);
    CloseSocket(sock);
    return answered ? 1 : 0;
}

int CCloudCfg::GetCloudCfg(const std::vector<uint16_t>& keys, std::map<uint16_t, int32_t>& values, int passes) {
    if (keys.empty()) return 0;
    // Kept across passes: if the fourth key fails, the next pass starts at index 3 and the three
    // values before it stay. After -1 the map therefore holds the keys answered so far.
    size_t position = 0;
    for (int pass = 0; pass < passes; ++pass) {
        int sock = -1;
        // A failed connect uses up a pass too.
        if (!OpenTcpSocket(sock)) continue;
        while (position < keys.size()) {
            int32_t value = 0;
            // The failed key is asked again on a new connection, where no late bytes of the old
            // reply can be taken for the new one.
            if (!GetConfigValue(sock, keys[position], value)) break;
            values.emplace(keys[position], value);  // a key already present keeps its first value
            ++position;
        }
        CloseSocket(sock);
        if (position == keys.size()) return 1;
    }
    return -1;
}

int CCloudCfg::RefreshTimingValues() {
    std::vector<uint16_t> keys;
    for (const TimingGlobal& g : kTimingGlobals) keys.push_back(g.key);
    std::map<uint16_t, int32_t> values;
    int result = GetCloudCfg(keys, values, 3);
    // Values of an incomplete answer are not stored, so the timings are never a mix of a partial
    // answer and older values.
    if (result == 1) {
        for (const TimingGlobal& g : kTimingGlobals) {
            auto it = values.find(g.key);
            if (it != values.end()) g.global->store(it->second);
        }
    }
    TammWriteLog(0, "GetCloudCfg keys = %d,values = %d\n", static_cast<int>(keys.size()), static_cast<int>(values.size()));
    // Logged after a failure as well, to show the values that stay in force.
    for (const TimingGlobal& g : kTimingGlobals) TammWriteLog(0, g.logLine, g.global->load());
    return result;
}
