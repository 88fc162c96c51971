#pragma once
// Finds peers of a task or channel on the local network: a search for a HASH goes to a multicast
// group, and every engine holding that HASH answers the searcher with its peer id, address and
// listen port. What it needs of the engine above (tasks, channels, the peer side) comes through
// LanSearchHooks, which start-up installs. Its sockets follow the peer listener: bound to
// peerListenIp's interface, or to every interface when the listener is.
#include <netinet/in.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "p2p/core/base/Hash.h"
#include "p2p/core/net/NetServiceLinks.h"

struct LanSearchHooks {
    std::function<bool(const HASH&)> hasTask;
    std::function<bool(const HASH&)> hasChannel;
    std::function<void(uint8_t out[20])> peerId;
    std::function<uint32_t()> localIp;     // network order; advertised when the listener binds every interface
    std::function<uint16_t()> listenPort;  // host order
    // Address and port in network order, transport 0 (TCP).
    std::function<void(const HASH&, const uint8_t tail[12], uint32_t ip, uint16_t port, int transport, int versionClass,
                       int sourceFlag)>
        addTaskPeer;
    std::function<void(const HASH&, const uint8_t tail[12], uint32_t ip, uint16_t port, int transport, int versionClass)>
        addLivePeer;
};

namespace lan {

constexpr size_t kDatagramMax = 1024;

struct Answer {
    HASH hash;
    uint8_t id[20] = {};
    uint32_t ip = 0;    // network order; INADDR_NONE for an address that does not parse
    uint16_t port = 0;  // network order
};
// A search request's HASH; false when the datagram is not one.
bool ParseSearch(const char* data, size_t length, HASH& out);
// An answer; false when the datagram is not one.
bool ParseAnswer(const char* data, size_t length, Answer& out);
std::string BuildSearch(const HASH& hash);
std::string BuildAnswer(const HASH& hash, const uint8_t id[20], uint32_t ip, uint16_t portHost);
// The version class of a peer for ours: 1 (45..56), 2 (57), 4 (both scrambled), else 3.
int VersionClass(const uint8_t peerId[20], const uint8_t ownId[20]);

}  // namespace lan

class CLanSearch : public ILanSearch {
public:
    // Answers taken per search, and how long after it they are taken.
    static constexpr int kMaxPeersPerSearch = 8;
    static constexpr uint64_t kSearchLifeMs = 30000;
    // Peers added from answers, per second in all.
    static constexpr int kConnectsPerSecond = 4;
    // Answers sent to one source (address and port): a burst, then one a second; and at most
    // this many a second in all, whatever the sources (an answer is about 1.4 times its search).
    static constexpr int kAnswerBurstPerSource = 4;
    static constexpr int kAnswersPerSecond = 16;
    static constexpr size_t kMaxSourcesKept = 256;

    static CLanSearch* Instance();
    static void FreeInstance();
    explicit CLanSearch(LanSearchHooks hooks = {}) : m_hooks(std::move(hooks)) {}
    ~CLanSearch() override;
    CLanSearch(const CLanSearch&) = delete;
    CLanSearch& operator=(const CLanSearch&) = delete;

    // Only while closed.
    void SetHooks(LanSearchHooks hooks);

    // ILanSearch
    void Start() override { Open(); }
    void Close() override;
    void Search(const HASH& hash) override { SearchHash(hash); }
    void OnTimer() override { HandleOne(); }
    int ReadableFds(int* fds, int capacity) override;

    // False when already open or a step fails.
    bool Open();
    // Bytes sent, -1 when closed or the send failed.
    int SearchHash(const HASH& hash);
    // Handles at most one datagram of each socket; true when one was answered or taken.
    bool HandleOne();
    bool IsOpen() const { return m_idle.load() == 0; }
    // The port our searches leave from (host order), 0 when closed.
    uint16_t SearchPort() const { return m_searchPort.load(); }

private:
    // Socket use and closing are serialised: the pool closes while its timer thread may still
    // be in a pass. -1 when closed.
    ssize_t Receive(bool group, char* data, size_t capacity, sockaddr_in& from);
    ssize_t SendTo(const void* data, size_t length, const sockaddr_in& to);
    bool HandleDatagram(bool group);
    bool OnSearch(const char* data, size_t length, const sockaddr_in& from);
    bool OnAnswer(const char* data, size_t length, const sockaddr_in& from);
    // Takes one answer from the budgets of the source and of the second, false when spent.
    bool TakeAnswerBudget(const sockaddr_in& source, uint64_t now);
    bool TakeConnect(uint64_t now);

    LanSearchHooks m_hooks;
    std::atomic<int> m_groupSocket{-1};   // joined, bound to the group port
    std::atomic<int> m_searchSocket{-1};  // sends searches and answers, gets answers
    std::atomic<int> m_idle{1};
    std::atomic<uint16_t> m_searchPort{0};
    std::atomic<uint32_t> m_bindIp{0};  // the interface address the sockets were opened on; 0: every one
    std::mutex m_socketLock;
    std::mutex m_lock;
    struct Asked {
        uint64_t at = 0;
        int taken = 0;
        std::map<std::string, uint64_t> peers;  // peer id -> when it was added from an answer
    };
    std::map<HASH, Asked> m_asked;
    struct Budget {
        uint64_t at = 0;  // last refill
        int left = 0;
    };
    std::map<uint64_t, Budget> m_answerBudget;  // by source address and port
    uint64_t m_answerSecond = 0;
    int m_answersInSecond = 0;
    uint64_t m_connectSecond = 0;
    int m_connectsInSecond = 0;
};
