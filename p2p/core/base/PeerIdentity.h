#pragma once
// What a remote peer object of a channel or a task keeps of where it is and who it says it is:
// address and port (network order), the tracker's flag, NAT and connection types, and the 20-byte
// id with what the id tells (vendor peer, zero version, the version digits), and the bytes moved
// with it. The derived peer guards every field, its own and these, with the one lock declared here.
#include <cstdint>

#include "p2p/core/base/Lock.h"

class CPeerIdentity {
public:
    static constexpr int kIdTail = 12;  // peers are told apart by the last 12 bytes of their id

    void SetPeerId(const uint8_t peerId[20]);
    void GetPeerId(uint8_t out[20]);
    bool IdTailEquals(const uint8_t tail[kIdTail]);
    // 1 vendor peer, 2 BitTorrent peer.
    int GetVendorPeer();
    int GetVersion();

    uint32_t GetIp() const { return m_ip; }
    uint16_t GetPort() const { return m_port; }
    uint8_t GetNatType() const { return m_natType; }
    uint8_t GetConnType() const { return m_connType; }
    bool GetFlag() const { return m_flag; }

    // Bytes moved with the peer over its 10-second windows, and since it came.
    int32_t GetDownWindow();
    int32_t GetUpWindow();
    uint64_t GetDownTotal();
    uint64_t GetUpTotal();
    // Bytes a second over the windows; 0 when not positive.
    int32_t GetDownSpeed();
    int32_t GetUpSpeed();

protected:
    // A null id reads as twenty "0" characters.
    CPeerIdentity(uint32_t ip, uint16_t port, bool flag, uint8_t natType, uint8_t connType, const uint8_t* peerId);
    ~CPeerIdentity() = default;
    // Stores the id and classifies it; under m_lock.
    void SetPeerIdLocked(const uint8_t peerId[20]);
    // Under m_lock: a count moves the window (the owner's timer takes bytes that leave it back out
    // with negative counts); a positive one also adds to the total.
    void CountDownloadLocked(int32_t bytes);
    void CountUploadLocked(int32_t bytes);

    CLock m_lock;
    uint8_t m_peerId[20];
    int m_vendorPeer = 2;
    uint8_t m_zeroVersion = 0;
    int m_version = 0;

private:
    uint64_t m_downTotal = 0, m_upTotal = 0;
    int32_t m_downWindow = 0, m_upWindow = 0;
    const uint8_t m_natType;
    const uint8_t m_connType;
    const uint32_t m_ip;
    const uint16_t m_port;
    const bool m_flag;
};
