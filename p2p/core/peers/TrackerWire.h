#pragma once
// The vendor tracker's UDP messages: every one starts with an 8-byte head (u16 total length,
// u16 command, u32 sequence, all big-endian); requests carry the sender's peer id at 8-27.
// Building and reading only; no sockets here.
#include <cstdint>
#include <vector>

#include "p2p/core/base/Hash.h"

constexpr uint16_t kTrkLogin = 0x0301;
constexpr uint16_t kTrkLogout = 0x0302;
constexpr uint16_t kTrkHeartBeat = 0x0303;
constexpr uint16_t kTrkShare = 0x0304;
constexpr uint16_t kTrkUnshare = 0x0305;
constexpr uint16_t kTrkGetPeers = 0x0306;
constexpr uint16_t kTrk0307 = 0x0307;
constexpr uint16_t kTrkStunRequest = 0x0311;
constexpr uint16_t kTrkStunNotify = 0x0312;
constexpr uint16_t kTrkHandshakeFlags = 0x0501;

constexpr uint32_t kTrkHeadBytes = 8;
constexpr uint32_t kTrkLoginBytes = 36;
constexpr uint32_t kTrkIdOnlyBytes = 28;     // logout, heartbeat
constexpr uint32_t kTrkHashBytes = 48;       // share, unshare, get peers
constexpr uint32_t kTrkStunRequestBytes = 68;
constexpr uint32_t kTrkFlagsRequestBytes = 32;
// The shortest reply the engine reads of each command (the tracker this engine ships with sends
// exactly these lengths; a get-peers reply adds 20 bytes a peer).
constexpr uint32_t kTrkLoginReplyBytes = 16;
constexpr uint32_t kTrkHeartBeatReplyBytes = 12;
constexpr uint32_t kTrkShareReplyBytes = 32;
constexpr uint32_t kTrkUnshareReplyBytes = 28;
constexpr uint32_t kTrkPeersReplyBytes = 32;
constexpr uint32_t kTrkPeerEntryBytes = 20;
constexpr uint32_t kTrkStunNotifyBytes = 56;
constexpr uint32_t kTrkFlagsReplyBytes = 16;
// Largest datagram either side sends.
constexpr uint32_t kTrkMaxDatagram = 1500;

uint16_t TrkGet16(const uint8_t* p);
uint32_t TrkGet32(const uint8_t* p);
void TrkPut16(uint8_t* p, uint16_t v);
void TrkPut32(uint8_t* p, uint32_t v);

inline uint16_t TrkLength(const uint8_t* msg) { return TrkGet16(msg); }
inline uint16_t TrkCommand(const uint8_t* msg) { return TrkGet16(msg + 2); }
inline uint32_t TrkSequence(const uint8_t* msg) { return TrkGet32(msg + 4); }

// What a datagram on the tracker socket is.
enum class TrkDatagram { Tracker, ReliableUdp, Other };
TrkDatagram ClassifyTrackerDatagram(const uint8_t* data, uint32_t length);

// Requests; the sequence (bytes 4-7) is left 0 for the agent to stamp. Addresses in network order.
std::vector<uint8_t> BuildTrkLogin(const uint8_t peerId[20], uint32_t localIp, uint16_t localPort, uint8_t natType);
std::vector<uint8_t> BuildTrkIdOnly(uint16_t command, const uint8_t peerId[20]);
std::vector<uint8_t> BuildTrkHashMsg(uint16_t command, const uint8_t peerId[20], const HASH& hash);
std::vector<uint8_t> BuildTrkStunRequest(const uint8_t peerId[20], const HASH& hash, const uint8_t wanted[20]);
std::vector<uint8_t> BuildTrkFlagsRequest(const uint8_t peerId[20], uint32_t publicIp);

// One entry of a get-peers reply.
struct TrkPeerEntry {
    uint8_t tail[12] = {};
    uint32_t ip = 0;    // network order
    uint16_t port = 0;  // network order
    uint8_t natType = 0;
    uint8_t versionFlag = 0;
};
// The entries of a get-peers reply of `length` bytes (whole entries only; none below 32 bytes).
std::vector<TrkPeerEntry> ReadTrkPeerEntries(const uint8_t* reply, uint32_t length);
