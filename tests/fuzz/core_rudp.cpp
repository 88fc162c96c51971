// fuzz-deps: p2p_core
// The reliable-UDP datagram reader and connection state machine over arbitrary datagrams, sends
// and clock steps, without sockets: every packet the connection sends must be a whole packet of
// at most 1413 bytes, delivered bytes must match the receive offset, and no data may follow a
// closed fragment until the connection opens again.
// Input: one byte choosing the active or passive side, then records of [op][u16 length][bytes].
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "p2p/core/net/Connection.h"
#include "p2p/core/net/ConnectMgr.h"
#include "p2p/core/net/TudpPacket.h"

namespace {

struct Link : ITudpLink {
    uint64_t delivered = 0;
    bool open = false;  // between an opening and a closed fragment
    void SendDatagram(const KEY&, const uint8_t* data, int length) override {
        TudpHeader h;
        if (CheckTudpDatagram(data, length, &h) != TUDP_OK) abort();
    }
    bool PushFragment(const Fragment& f) override {
        switch (f.kind) {
            case FRAGMENT_CONNECTED:
            case FRAGMENT_ACCEPTED:
                if (open) abort();
                open = true;
                delivered = 0;
                break;
            case FRAGMENT_DATA:
                if (!open || f.length == 0) abort();
                delivered += f.length;
                delete[] f.data;
                break;
            case FRAGMENT_CLOSED:
                // (A passive open that never completed may report its end more than once.)
                open = false;
                break;
        }
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Link link;
    uint64_t now = 1000000;
    CConnection* c = new CConnection(KEY(0x0100007f, 0x3412, 3), &link);
    if (data[0] & 1) {
        c->Connect();
    } else {
        uint8_t syn[kTudpHeaderSize];
        WriteTudpHeader(syn, 0, 0, TUDP_SYN, 0);
        c->OnRecv(syn, sizeof syn, now);
    }
    size_t at = 1;
    while (at + 3 <= size) {
        const uint8_t op = data[at];
        size_t len = size_t(data[at + 1]) | size_t(data[at + 2]) << 8;
        at += 3;
        if (len > size - at) len = size - at;
        // Each datagram in a buffer of its own size, so a read past it is seen.
        std::vector<uint8_t> bytes(data + at, data + at + len);
        at += len;
        switch (op % 5) {
            case 0:
            case 1:
                c->OnRecv(bytes.data(), int(bytes.size()), now);
                break;
            case 2:
                now += len ? uint64_t(bytes[0]) * 37 : 100;
                c->OnTimer(now);
                c->OnRepairTimer(now);
                break;
            case 3:
                c->Send(bytes.data(), int(bytes.size()));
                break;
            case 4:
                CConnectMgr::IsSyn(bytes.data(), int(bytes.size()));
                break;
        }
        if (c->GetState() == TUDP_CONNECTED && link.open &&
            uint32_t(c->GetRecvOffset() - CConnection::GetStartOffset()) != uint32_t(link.delivered)) {
            abort();
        }
    }
    c->Release();
    return 0;
}
