#pragma once
// The engine's 20-byte peer id ("TAMM", four version digits, four check digits, eight clock
// digits), the process-wide own id every request and handshake carries, and the ids given to
// peers that a tracker names by their 12-byte tail.
#include <cstdint>

constexpr int kPeerIdBytes = 20;
constexpr int kPeerIdTailBytes = 12;

// The id made from a microsecond clock value (only its low 48 bits count) and a version.
void MakePeerIdFrom(uint64_t clockUs, int version, uint8_t out[kPeerIdBytes]);
// Makes a new own id from the wall clock and the engine version.
void makePeerID();

// The own id, read and written under a small lock so no reader sees half of a new id.
void GetOwnPeerId(uint8_t out[kPeerIdBytes]);
void SetOwnPeerId(const uint8_t id[kPeerIdBytes]);
void ClearOwnPeerId();

// Decimal value of bytes 4-7; 0 when one of them is not a digit.
int PeerIdVersion(const uint8_t id[kPeerIdBytes]);
bool PeerIdTailEquals(const uint8_t id[kPeerIdBytes], const uint8_t tail[kPeerIdTailBytes]);

// "TAMM0000" with the version digits of the entry's flag (1: 0054, 2: 0057, 3: 0058), then the tail.
void TrackerPeerId(const uint8_t tail[kPeerIdTailBytes], uint8_t versionFlag, uint8_t out[kPeerIdBytes]);
// The id of a peer a BitTorrent tracker lists: "-BT0000-" and the 12 upper-case hex digits of its
// compact entry (IPv4 and port as listed), so it reads as a BitTorrent peer and no two share a tail.
void BtTrackerPeerId(const uint8_t entry[6], uint8_t out[kPeerIdBytes]);
// The TCP protocol a task peer of this flag speaks: 3, 1, 2, 10, 3 for flags 1..4 and 0; -1 above 4.
int TrackerFlagProtocol(uint8_t versionFlag);
// Class of a stun-notified peer: 1 for versions 45-56, 2 for 57, 4 when both are scrambling
// versions, else 3.
int StunPeerClass(int peerVersion, int ownVersion);
// The TCP protocol of a stun class: 1 -> 3, 2 -> 1, 3 -> 2, 4 -> 10.
int StunClassProtocol(int peerClass);

// What a peer's id says of it: `version` the decimal value of bytes 4-7 (0 unless all are
// digits); a vendor peer ("TAMM" first, and once one, always one) has `vendorPeer` 1 and
// `zeroVersion` 1 when bytes 4-6 are "000"; any other peer has `vendorPeer` 2.
void ClassifyPeerId(const uint8_t id[20], int& vendorPeer, uint8_t& zeroVersion, int& version);
