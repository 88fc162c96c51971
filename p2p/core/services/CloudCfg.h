#pragma once
// Client of the vendor's configuration server: asks 16-bit keys over TCP (big-endian fields)
// and gets signed 32-bit values back; the engine tunes its push and download-mode timings with them.
#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

// Timing and ratio values set from keys 1101..1110 (built-in values until a complete answer).
extern std::atomic<int32_t> g_iNoLimitSpeedPushDataSeconds;  // 1101, 35
extern std::atomic<int32_t> g_iNoLimitSpeedPushDataTsNum;    // 1102, 10
extern std::atomic<int32_t> g_iPushDataVideorateRatio;       // 1103, 140
extern std::atomic<int32_t> g_iCdnModeTimePoint;             // 1104, 25
extern std::atomic<int32_t> g_iMixModeTimePoint;             // 1105, 60
extern std::atomic<int32_t> g_iP2pdcdnModeTimePoint;         // 1106, 80
extern std::atomic<int32_t> g_iP2pModeTimePoint;             // 1107, 200
extern std::atomic<int32_t> g_iRandomP2pModeTimePoint;       // 1108, 300
extern std::atomic<int32_t> g_iMaxRandomP2pPercentage;       // 1109, 10
extern std::atomic<int32_t> g_iRestartP2pModeTimePoint;      // 1110, 100

// Drops a host name from the engine's DNS cache so that its next lookup resolves it again.
// The network layer installs the hook; without one nothing is cached to drop.
typedef void (*TammDnsForgetHook)(const char* host);
void TammSetDnsForgetHook(TammDnsForgetHook hook);
void TammForgetDnsHost(const char* host);

// Wire constants of the configuration protocol.
constexpr uint16_t kCloudCfgRequestLength = 8;
constexpr uint16_t kCloudCfgVersion = 121;
constexpr int kCloudCfgHeaderLength = 8;
constexpr int kCloudCfgReceiveChunk = 1024;

// The 8-byte request for one key.
void BuildCloudCfgRequest(uint16_t key, unsigned char out[8]);

// One reply being assembled from the receives made for one key.
class CCloudCfgReply {
public:
    explicit CCloudCfgReply(uint16_t key) : m_key(key) {}
    // The first receive. false when it is shorter than the header or echoes another key.
    bool First(const unsigned char* data, int length);
    // A later receive.
    void More(const unsigned char* data, int length);
    bool NeedsMore() const { return m_received < m_valueLength; }
    // true with the value when exactly four value bytes arrived.
    bool GetValue(int32_t* value) const;

    uint16_t ReturnedKey() const { return m_returnedKey; }
    uint16_t ValueLength() const { return m_valueLength; }
    int Received() const { return m_received; }

private:
    uint16_t m_key;
    uint16_t m_returnedKey = 0;
    uint16_t m_valueLength = 0;
    int m_received = 0;
    unsigned char m_value[4] = {};
};

class CCloudCfg {
public:
    static CCloudCfg* Instance();
    virtual ~CCloudCfg() = default;

    // true when `sock` holds an open, connected socket (it is opened when it is -1).
    bool OpenTcpSocket(int& sock);
    // Asks one key over the open socket; true with the value when it was answered.
    bool GetConfigValue(int sock, uint16_t key, int32_t& value);
    void CloseSocket(int& sock);
    // One key over its own connection: 1 answered, 0 not.
    int GetValue(uint16_t key, int32_t& value);
    // Asks the keys in order over up to `passes` connections, each pass resuming at the first
    // unanswered key. 1 all answered, -1 not after the last pass, 0 for no keys.
    int GetCloudCfg(const std::vector<uint16_t>& keys, std::map<uint16_t, int32_t>& values, int passes);

    // Keys 1101..1110 with 3 passes; the ten globals change only when every key was answered.
    // Returns GetCloudCfg's result. Used at start-up and by the hourly refresh.
    int RefreshTimingValues();

private:
    CCloudCfg() = default;
    // The server's address in network order: the host resolved, else the fallback.
    uint32_t ParseServerIp();
};
