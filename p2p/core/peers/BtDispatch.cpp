#include "p2p/core/peers/BtDispatch.h"

#include <cstring>

#include "p2p/core/net/NetworkInterface.h"
#include "p2p/core/base/tamm_log.h"

const char kPolicyRequest[] = "<policy-file-request/>";
const char kPolicyAnswer[] =
    "<cross-domain-policy><allow-access-from domain=\"*\" to-ports=\"*\" /></cross-domain-policy>";
static_assert(sizeof kPolicyAnswer == kPolicyAnswerSize, "the answer and its closing zero");

int CBtDispatch::OnRecv(const KEY& key, ConnRecord& record) {
    uint8_t* data = record.Data();
    uint32_t pos = 0, n = record.length;
    while (n >= 1) {
        if (!record.handshakeSeen && record.transport == TRANSPORT_TCP && n >= sizeof kPolicyRequest - 1 &&
            std::memcmp(data + pos, kPolicyRequest, sizeof kPolicyRequest - 1) == 0) {
            // Answered straight on the socket, once: the answer is four times the request, so a
            // repeated request is dropped unanswered. Whatever came with it goes too.
            if (!record.policyAnswered) {
                record.policyAnswered = true;
                CNetworkInterface::SendData(key.id, reinterpret_cast<const uint8_t*>(kPolicyAnswer),
                                            kPolicyAnswerSize);
            }
            pos += n;
            n = 0;
            break;
        }
        int64_t take = QueuePlainStep(key, record, data + pos, n, "protocol", record.transport, "CBtDispatch");
        if (take < 0) return Fail(key, record);
        if (take == 0) break;
        pos += uint32_t(take);
        n -= uint32_t(take);
    }
    return Finish(record, pos);
}

int CBtDispatch::Send(const DataMsg& msg) {
    if (!msg.data || msg.length <= 0) return -1;
    return SendOn(msg.key, msg.transport, msg.data, uint32_t(msg.length));
}
