#pragma once
// The peers the UDP peer transport talks to, in the order they were added, each with its
// congestion control: a window of sub-pieces it may have in flight (4..2048, 16 at first, 64 for
// a peer on this host), a smoothed round trip and the retransmission time-out derived from it
// (at most 6 s), and the counters its timers age and reset. Times are whole seconds of the
// monotonic clock, passed in by the caller, so ageing is tested without waiting.

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "p2p/front/jni/utils/PeerPackets.h"

namespace front {

struct UdpPeer {
  static constexpr double kInitialRtoUs = 3500000;
  static constexpr double kMaxRtoUs = 6000000;
  static constexpr double kInitialRttVar = 1000;
  static constexpr double kInitialWindow = 16;
  static constexpr double kSameHostWindow = 64;
  static constexpr double kMinWindow = 4;
  static constexpr double kMaxWindow = 2048;

  sockaddr_in address{};
  bool sameHost = false;
  int direction = 0;            // 0 outgoing, 1 incoming
  uint32_t packetsReceived = 0;  // reset every 5 s
  uint32_t requestsServed = 0;   // reset every 5 s
  int32_t inFlight = 0;          // never below 0; reset every 15 s
  double rtoUs = kInitialRtoUs;
  double srttMs = 0;             // 0 until the first sample
  double rttVar = kInitialRttVar;
  double window = kInitialWindow;
  uint32_t statusBase = 0;       // 0 until the first status
  uint8_t statusMap[peerwire::kHaveMapSize] = {};
  int64_t addedAt = 0;
  int64_t heardAt = 0;
  // Malformed or unverifiable packets from this peer since it was added.
  uint32_t badPackets = 0;
  // Sub-pieces this peer may still be served before its budget refills (see UdpPeerList::serve).
  double serveBudget = 0;
  int64_t budgetAtMs = 0;
  // It answered this client's own hello from its address. Until then its address may be a
  // stranger's forgery: it is not served, asked or sent status, and what it is sent is held to
  // twice what came from (or about) it.
  bool verified = false;
  uint64_t bytesFrom = 0;  // counted until verified
  uint64_t bytesTo = 0;
  int64_t helloAtMs = 0;   // this client's last hello to it (0: none)
};

class UdpPeerList {
 public:
  static constexpr size_t kCapacity = 40;
  static constexpr int64_t kSilentSeconds = 5;
  // Serving budget per peer: sub-pieces per second and the most that may be saved up.
  static constexpr double kServeRate = 800;
  static constexpr double kServeBurst = 800;

  explicit UdpPeerList(size_t capacity = kCapacity);

  void setOwnAddress(const sockaddr_in& own);
  sockaddr_in ownAddress() const;

  // 1 added, 0 not (already listed, own address, or more than the capacity listed). An echo
  // (flag 1) answers this client's hello, so that peer starts verified.
  int addFromHello(const sockaddr_in& address, uint16_t flag, int64_t now);
  // 1 when an accept is to be sent (the requester added or already listed), else 0.
  int addFromIntroduction(const peerwire::Introduction& intro, int64_t now);
  // The target becomes an outgoing peer (same rules as the other adds).
  int addFromAccept(const peerwire::Introduction& intro, int64_t now);

  bool contains(const sockaddr_in& address) const;
  // Listed and verified.
  bool verified(const sockaddr_in& address) const;
  // The peer answered this client's hello; false for unknown addresses.
  bool verify(const sockaddr_in& address);
  // Bytes that came from (or about) an unverified peer, and bytes it was sent; no-ops otherwise.
  void countFrom(const sockaddr_in& address, size_t bytes);
  void countTo(const sockaddr_in& address, size_t bytes);
  // Whether this client may send its own `bytes`-long hello to an unverified peer at `nowMs`: at
  // most one a second, and never more than twice what came from it in all. A yes is counted.
  bool takeHelloTurn(const sockaddr_in& address, size_t bytes, int64_t nowMs);
  size_t count() const;
  uint32_t outgoing() const;
  uint32_t incoming() const;

  // The sender's entry takes the base, the map and last heard; unknown senders: false.
  bool onStatus(const peerwire::Status& status, const sockaddr_in& sender, int64_t now);
  // Data from a peer, with an optional round-trip sample in ms; false for unknown senders.
  bool onData(const sockaddr_in& sender, std::optional<double> sampleMs, int64_t now);
  // A request to this peer ran out: half its window (at least 4), one in flight less.
  void onTimeout(const sockaddr_in& peer);
  void onServed(const sockaddr_in& sender);
  // Counts a packet from this peer that failed its checks; true when the peer has now sent too
  // many of them (the caller drops it).
  bool onBadPacket(const sockaddr_in& sender);
  // Takes up to `wanted` sub-pieces from the sender's serving budget at `nowMs`; how many may
  // be served (0 for an unknown or unverified sender).
  uint32_t serve(const sockaddr_in& sender, uint32_t wanted, int64_t nowMs);

  // The first verified peer whose status shows the piece complete and whose in-flight count is
  // below its window: a copy of its address, window and time-out. None otherwise.
  struct Choice {
    sockaddr_in address{};
    double window = 0;
    int32_t inFlight = 0;
    double rtoUs = 0;
  };
  std::optional<Choice> findForPiece(uint32_t pieceId) const;
  // Adds `n` to a peer's in-flight count (or sets it to its window when `toWindow`).
  void addInFlight(const sockaddr_in& peer, int32_t n, bool toWindow);

  // Every listed address, in list order; only the verified ones for the status broadcast.
  std::vector<sockaddr_in> addresses(bool verifiedOnly = false) const;
  bool remove(const sockaddr_in& address);
  void clear();

  // --- timers ---
  // Every 5 s: among peers added more than 30 s before `now`, the least active one when more than
  // 20 are listed (the caller may drop it); then packets received and requests served go to 0.
  std::optional<sockaddr_in> resetActivity(int64_t now);
  // Every 15 s.
  void resetInFlight();
  // Every 6 s: removes every peer not heard from for more than 5 s; the addresses that went.
  std::vector<sockaddr_in> ageOut(int64_t now);

  // A copy of a peer's entry, for tests and statistics.
  std::optional<UdpPeer> peer(const sockaddr_in& address) const;

  // The congestion-control rules alone, on one entry.
  static void applyData(UdpPeer& peer, std::optional<double> sampleMs);
  static void applyTimeout(UdpPeer& peer);

 private:
  static constexpr uint32_t kMaxBadPackets = 8;
  int addLocked(const sockaddr_in& address, int direction, int64_t now, bool verified = false);
  UdpPeer* findLocked(const sockaddr_in& address);
  const UdpPeer* findLocked(const sockaddr_in& address) const;
  void removeAt(size_t i);

  const size_t capacity_;
  mutable std::mutex lock_;
  sockaddr_in own_{};
  uint32_t outgoing_ = 0;
  uint32_t incoming_ = 0;
  std::vector<UdpPeer> peers_;
};

}  // namespace front
