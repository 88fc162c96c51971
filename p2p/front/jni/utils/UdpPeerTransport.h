#pragma once
// Moves stream pieces between front clients over one UDP socket: opens paths to candidates
// through NATs with a hello and a relayed introduction, keeps the peer list, tells every peer
// every 2 s which current pieces this client holds, asks peers for the 1158-byte sub-pieces of
// the pieces its owner wants, serves their requests from the owner's piece buffer, checks every
// data packet's MD5 and hands finished (or given-up) pieces back to the owner.
//
// Only listed peers may send status, requests and data; a hello is taken only from an address
// this client invited or the relay introduced, an introduction only from the relay, an accept
// only from the candidate it names. A peer is served, asked and sent status only once it has
// echoed this client's own hello from its address; before that it is sent at most twice the
// bytes that came from it (or, for an introduction, about it). Every datagram must have its type's exact size, and every
// count, index and text is checked before use; peers that keep sending bad packets are dropped
// and ignored for a while, and what a peer can make this client send is budgeted.
//
// Threads: the tick, the timers and the receive path run on the owner's event loop, and so must
// start(); requestPiece, hasPendingPiece, cancelPiece and expireUpTo may come from any thread
// (lock A guards the two piece lists), addCandidates too (the candidate lock). The owner's
// callbacks run on the loop thread, outside lock A. Destroy it on the loop thread or once the
// loop has ended.

#include <netinet/in.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <vector>

#include "p2p/front/jni/utils/DataPacket.h"
#include "p2p/front/jni/utils/ObjectPool.h"
#include "p2p/front/jni/utils/PacketPiece.h"
#include "p2p/front/jni/utils/PeerPackets.h"
#include "p2p/front/jni/utils/RequestRecord.h"
#include "p2p/front/jni/utils/TaskScheduler.h"
#include "p2p/front/jni/utils/UdpPeerList.h"
#include "p2p/front/jni/utils/WindowSlot.h"

namespace front {

class PieceBuffer;

struct UdpPeerTiming {
  int tickMs = 50;
  int statusMs = 2000;
  int keepAliveMs = 10000;
  int candidateMs = 4000;
  int activityMs = 5000;   // peer counters back to 0
  int inFlightMs = 15000;  // in-flight counts back to 0
  int ageMs = 6000;        // silent peers leave
};

class UdpPeerTransport {
 public:
  static constexpr size_t kMaxCandidates = 65;
  static constexpr int kMaxAttempts = 2;
  static constexpr int kMaxAsks = 10;
  static constexpr int kFirstAskCount = 6;
  static constexpr int64_t kBanSeconds = 60;
  static constexpr size_t kMaxBans = 1024;
  // How long an invitation or a relayed introduction lets an address's hello in.
  static constexpr int64_t kExpectSeconds = 20;

  using PieceHandler = std::function<void(PacketPiece* piece)>;
  using CandidatesWanted = std::function<void()>;
  using Sender = std::function<void(const uint8_t* bytes, size_t length, const sockaddr_in& to)>;
  // Milliseconds on a clock that never steps (read as milliseconds since 1970).
  using ClockMs = std::function<uint64_t()>;
  using Timing = UdpPeerTiming;

  struct Parts {
    TaskScheduler* scheduler = nullptr;
    ObjectPool<RequestRecord>* requestRecords = nullptr;
    ObjectPool<PacketPiece>* packetPieces = nullptr;
    ObjectPool<DataPacket>* dataPackets = nullptr;
    PieceHandler pieceHandler;           // required: complete or given-up pieces
    PieceBuffer* pieces = nullptr;       // served from
    const uint8_t* haveMap = nullptr;    // 160 bytes, under windowLock
    PieceWindow* window = nullptr;       // under windowLock
    std::mutex* windowLock = nullptr;
    CandidatesWanted candidatesWanted;
    int udpSocket = -1;                  // the owner's; neither bound nor closed here
    Sender send;                         // default: sendto on the socket
    ClockMs clockMs;                     // default: monotonicMs()
  };

  // Arms the tick and runs it once.
  explicit UdpPeerTransport(Parts parts, Timing timing = {});
  ~UdpPeerTransport();
  UdpPeerTransport(const UdpPeerTransport&) = delete;
  UdpPeerTransport& operator=(const UdpPeerTransport&) = delete;

  // Loop thread: the read handler, the peer timers, the first invitations, status and keep-alive.
  void start(const sockaddr_in& publicAddress, const sockaddr_in& relay);
  // No more sends, callbacks or timers; the loop may still run. Any thread.
  void stop();

  void addCandidates(const std::vector<sockaddr_in>& addresses);
  // 0; -2 already waiting; -3 no packet piece left; -5 no request record left.
  int requestPiece(uint32_t id);
  bool hasPendingPiece(uint32_t id) const;
  void cancelPiece(uint32_t id);
  // Every request of a piece id up to `id` is finished; a later tick gives those pieces up.
  void expireUpTo(uint32_t id);

  // One datagram from `from` (the read handler's path; tests and the fuzz target call it).
  void handleDatagram(const uint8_t* bytes, size_t length, const sockaddr_in& from);
  // The 50-ms step (also run by its timer).
  void tick();
  // The timers' steps, for tests.
  void sendStatus();
  void candidatePass();
  void sendKeepAlive();

  UdpPeerList& peers() { return peers_; }
  size_t candidateCount() const;
  size_t waitingCount() const;
  bool isBanned(const sockaddr_in& address) const;
  bool started() const { return started_.load(); }

  // Milliseconds since 1970 at the first call, then moving with the monotonic clock.
  static uint64_t monotonicMs();

 private:
  struct Candidate {
    sockaddr_in address{};
    int attempts = 0;
  };
  struct SendJob {
    uint32_t pieceId = 0;
    std::vector<uint16_t> indices;
  };
  using AddressKey = uint64_t;
  static AddressKey keyOf(const sockaddr_in& a);

  static void onReadable(void* self, int mask);
  static void onTick(void* self);
  static void onStatusTimer(void* self);
  static void onKeepAliveTimer(void* self);
  static void onCandidateTimer(void* self);
  static void onActivityTimer(void* self);
  static void onInFlightTimer(void* self);
  static void onAgeTimer(void* self);
  void arm(TaskToken& token, int ms, TaskFunc* proc);

  void send(const uint8_t* bytes, size_t length, const sockaddr_in& to);
  int64_t nowSeconds() const { return int64_t(clock_() / 1000); }
  void invite(Candidate& c, int64_t now);
  bool expected(const sockaddr_in& from, int64_t now);
  bool invited(const sockaddr_in& from, int64_t now);
  // This client's own hello to an unverified peer, when its budget and the pace allow.
  void helloUnverified(const sockaddr_in& to);
  void badPacket(const sockaddr_in& from);
  // Sub-pieces out at a peer that left are wanted again now, not when their countdown ends.
  void forgetRequestsTo(const std::vector<sockaddr_in>& gone);

  void onStatusPacket(const uint8_t* bytes, size_t length, const sockaddr_in& from);
  void onHello(const uint8_t* bytes, size_t length, const sockaddr_in& from);
  void onAccept(const uint8_t* bytes, size_t length, const sockaddr_in& from);
  void onIntroduction(const uint8_t* bytes, size_t length, const sockaddr_in& from);
  void serveRequest(const uint8_t* bytes, size_t length, const sockaddr_in& from);
  void takeData(const uint8_t* bytes, size_t length, const sockaddr_in& from);

  RequestRecord* findRequestLocked(uint32_t id);
  PacketPiece* findWaitingLocked(uint32_t id);
  void releaseWaitingLocked(PacketPiece* piece);
  // Gives piece `id` up: its gap-free prefix goes to `out` for the handler.
  void giveUpLocked(uint32_t id, std::vector<PacketPiece*>& out);
  void sendJob(const SendJob& job);
  void deliver(std::vector<PacketPiece*>& pieces);

  Parts parts_;
  Timing timing_;
  ClockMs clock_;
  UdpPeerList peers_;
  std::atomic<bool> stopped_{false};
  std::atomic<bool> started_{false};
  sockaddr_in public_{};
  sockaddr_in relay_{};

  mutable std::mutex lockA_;  // waiting_ and requests_
  std::list<PacketPiece*> waiting_;
  std::list<RequestRecord*> requests_;
  std::vector<SendJob> jobs_;  // the tick's scratch, loop thread

  mutable std::mutex candidateLock_;  // candidates_, invited_, introduced_, banned_, asks
  std::vector<Candidate> candidates_;
  std::map<AddressKey, int64_t> invited_;     // when this client last invited the address
  std::map<AddressKey, int64_t> introduced_;  // when the relay last introduced it
  std::map<AddressKey, int64_t> banned_;      // until when it is ignored
  bool asking_ = true;
  int asks_ = 0;

  std::atomic<bool> firstStatus_{true};

  TaskToken tickToken_ = 0;
  TaskToken statusToken_ = 0;
  TaskToken keepAliveToken_ = 0;
  TaskToken candidateToken_ = 0;
  TaskToken activityToken_ = 0;
  TaskToken inFlightToken_ = 0;
  TaskToken ageToken_ = 0;
  bool readHandler_ = false;
};

}  // namespace front
