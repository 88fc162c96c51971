/*
 * Carries the vendor peer wire inside HTTP POST requests. Receiving skips a request head wherever
 * a message could start and reads what follows as the plain stream, so messages are cut by their
 * own lengths and not by Content-Length, which is just checked against a bound. Sending puts one
 * message behind one head. A head or message that is incomplete stays buffered for the next call.
 */
#include "p2p/core/peers/TammHttpDispatch.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "p2p/core/net/NetworkInterface.h"
#include "p2p/core/peers/BtDispatch.h"
#include "p2p/core/base/tamm_common.h"
#include "p2p/core/base/tamm_log.h"

namespace {
constexpr char kPost[] = "POST ";
constexpr char kContentLength[] = "Content-Length: ";
}  // namespace

std::string CTammHttpDispatch::BuildRequestHead(uint32_t ip, uint16_t port, uint32_t length) {
    char dotted[16] = {};
    IpToStr(ip, dotted);
    char head[512];
    // The filled-in text stays far below 512 bytes, so the count returned is the count written.
    // The port is held in network order and turned round for printing.
    int n = snprintf(head, sizeof head,
                     "POST /service HTTP/1.1\r\n"
                     "Accept: */*\r\n"
                     "Cache-Control: no-cache\r\n"
                     "Connection: Keep-Alive\r\n"
                     "Content-Length: %u\r\n"
                     "Host: %s:%d\r\n"
                     "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1;)\r\n"
                     "\r\n",
                     length, dotted, int(ntohs(port)));
    return std::string(head, n > 0 ? size_t(n) : 0);
}

int64_t CTammHttpDispatch::RequestHeadLength(const uint8_t* bytes, uint32_t n) {
    const void* end = memmem(bytes, n, "\r\n\r\n", 4);
    // Up to 4096 bytes without a blank line mean waiting; more mean failure, so the buffer cannot
    // grow for a head that never ends.
    if (!end) return n > kTunnelMaxHeadBytes ? -1 : 0;
    uint32_t headLength = uint32_t(static_cast<const uint8_t*>(end) - bytes) + 4;
    if (headLength > kTunnelMaxHeadBytes) return -1;
    // The search stops at the end of the head, so text in the body cannot match.
    const uint8_t* field =
        static_cast<const uint8_t*>(memmem(bytes, headLength, kContentLength, sizeof kContentLength - 1));
    if (!field) return -1;
    const uint8_t* digit = field + sizeof kContentLength - 1;
    uint64_t value = 0;
    bool any = false;
    while (digit < bytes + headLength && *digit >= '0' && *digit <= '9') {
        value = value * 10 + uint64_t(*digit - '0');
        // Checked after each digit, so a long row of digits is refused before the value can
        // overflow.
        if (value > kTunnelMaxContentLength) return -1;
        any = true;
        ++digit;
    }
    // A field with no digit is refused; a value of 0 passes.
    return any ? int64_t(headLength) : -1;
}

int CTammHttpDispatch::OnRecv(const KEY& key, ConnRecord& record) {
    uint8_t* data = record.Data();
    uint32_t pos = 0, n = record.length;
    while (n >= 1) {
        if (n >= sizeof kPost - 1 && std::memcmp(data + pos, kPost, sizeof kPost - 1) == 0) {
            int64_t head = RequestHeadLength(data + pos, n);
            if (head < 0) {
                TammWriteLog(4, "CTammHttpDispatch request head refused\n");
                return Fail(key, record);
            }
            if (head == 0) break;
            pos += uint32_t(head);
            // pos + n stays equal to record.length.
            n -= uint32_t(head);
            continue;
        }
        int64_t take =
            QueuePlainStep(key, record, data + pos, n, "TAMM protocol", TRANSPORT_TCP, "CTammHttpDispatch");
        if (take < 0) return Fail(key, record);
        if (take == 0) break;
        pos += uint32_t(take);
        n -= uint32_t(take);
    }
    return Finish(record, pos);
}

int CTammHttpDispatch::Send(const DataMsg& msg) {
    if (!msg.data || msg.length <= 0) return -1;
    const uint32_t length = uint32_t(msg.length);
    std::string head = BuildRequestHead(msg.key.ip, msg.key.port, length);
    // One send for head and body: the socket takes a send whole or refuses it whole, so a body
    // refused after its head can never cut the stream.
    std::vector<uint8_t> one(head.size() + length);
    std::memcpy(one.data(), head.data(), head.size());
    std::memcpy(one.data() + head.size(), msg.data, length);
    return CNetworkInterface::SendData(msg.key.id, one.data(), int(one.size()));
}
