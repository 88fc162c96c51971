#include "p2p/core/peers/BtDispatch.h"

#include <cstring>

#include "p2p/core/net/NetworkInterface.h"
#include "p2p/core/base/tamm_log.h"

const char kPolicyRequest[] = "<policy-file-request/>";
const char kPolicyAnswer[] =
    "<cross-domain-policy><allow-access-from domain=\"*\" to-ports=\"*\" /></cross-domain-policy>";

int64_t CBtDispatch::NextPlainMessage(const uint8_t* bytes, uint32_t n, bool handshakeSeen,
                                      const char* handshakeText, bool& handshake) {
    handshake = false;
    if (handshakeSeen) {
        if (n < 5) return 0;
        uint64_t total = uint64_t(ReadBe32(bytes)) + 4;
        if (total > kMaxFramedMessage) return -1;
        return total <= n ? int64_t(total) : 0;
    }
    if (n >= kPeerHandshakeSize && bytes[0] == 19 && ContainsText(bytes, kPeerHandshakeSize, handshakeText)) {
        handshake = true;
        return kPeerHandshakeSize;
    }
    // The messages that may come first, each by its own length.
    if (n >= 5) {
        uint32_t length = ReadBe32(bytes);
        if ((bytes[4] == 13 && length == 2) || (bytes[4] == 12 && length == 25))
            return n >= length + 4 ? int64_t(length + 4) : 0;
    }
    return 0;
}

int CBtDispatch::OnRecv(const KEY& key, ConnRecord& record) {
    uint8_t* data = record.Data();
    uint32_t pos = 0, n = record.length;
    while (n >= 1) {
        if (!record.handshakeSeen && record.transport == TRANSPORT_TCP && n >= sizeof kPolicyRequest - 1 &&
            std::memcmp(data + pos, kPolicyRequest, sizeof kPolicyRequest - 1) == 0) {
            // Answered straight on the socket; whatever came with it goes too.
            CNetworkInterface::SendData(key.id, reinterpret_cast<const uint8_t*>(kPolicyAnswer), kPolicyAnswerSize);
            pos += n;
            n = 0;
            break;
        }
        bool handshake = false;
        int64_t take = NextPlainMessage(data + pos, n, record.handshakeSeen != 0, "protocol", handshake);
        if (take < 0) {
            TammWriteLog(4, "CBtDispatch message too long,%u\n", ReadBe32(data + pos));
            return Fail(key, record);
        }
        if (take == 0) break;
        if (!Queue(key, data + pos, uint32_t(take), record.transport)) return Fail(key, record);
        if (handshake) record.handshakeSeen = 1;
        pos += uint32_t(take);
        n -= uint32_t(take);
    }
    return Finish(record, pos);
}

int CBtDispatch::Send(const DataMsg& msg) {
    if (!msg.data || msg.length <= 0) return -1;
    return SendOn(msg.key, msg.transport, msg.data, uint32_t(msg.length));
}
