/*
 * Keeps a live channel fed from its CDN by a chain of single requests. HttpDownNextPiece picks
 * what the channel lacks next, in the order CDN address, stream header, key frame, run of pieces,
 * and hands it to the HTTP agent. The agent's answer comes back through OnAgentMsg, whose handler
 * stores the result in the channel manager and, unless it gives up, picks the next request. The
 * chain rests while the channel's mode is neither 0 nor 1. Choosing and storing run under m_lock,
 * which the handlers hold while they call HttpDownNextPiece, so it has to be re-entrant.
 */
#include "p2p/core/live/MsgLiveHandle.h"

#include <arpa/inet.h>

#include <array>
#include <cctype>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "p2p/core/live/AgentMsg.h"
#include "p2p/core/live/AgentReplyHead.h"
#include "p2p/core/live/ChannelLinks.h"
#include "p2p/core/live/ChannelMgr.h"
#include "p2p/core/base/EngineSettings.h"
#include "p2p/core/live/HttpAgent.h"
#include "p2p/core/net/NetworkInterface.h"
#include "p2p/core/base/SHA1.h"
#include "p2p/core/services/Statis_V2.h"
#include "p2p/core/base/tamm_common.h"
#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/tamm_string.h"

namespace {

// Buffers that arrive with an agent record go back through AgentFreeBuffer; as a unique_ptr
// deleter it also runs on early returns.
struct BufferFree {
    void operator()(uint8_t* p) const { AgentFreeBuffer(p); }
};
using OwnedBuffer = std::unique_ptr<uint8_t, BufferFree>;

HASH hashOf(const uint8_t* bytes) {
    HASH hash;
    std::memcpy(hash.data, bytes, sizeof hash.data);
    return hash;
}

// Accepts a name or dotted address with an optional port, 255 characters at most in total. Behind
// the first colon only digits pass, so a second colon fails. "cdn1:8080" is accepted, while
// "cdn1:0" and ":80" are not.
bool validHost(const std::string& host) {
    if (host.empty() || host.size() > 255) return false;
    size_t colon = host.find(':');
    for (size_t i = 0; i < host.size(); ++i) {
        unsigned char c = host[i];
        if (i == colon) continue;
        // Without a colon, `colon` is npos, the largest size_t, so `i > colon` stays false and the
        // host rule covers the whole text.
        if (i > colon ? !std::isdigit(c) : !(std::isalnum(c) || c == '.' || c == '-' || c == '_')) return false;
    }
    if (colon == std::string::npos) return true;
    int64_t port = 0;
    return colon > 0 && ParseAgentDecimal(host.substr(colon + 1), 65535, port) && port > 0;
}

// A CDN host learnt from a redirect must not lead the engine to this machine or the LAN. May
// wait for the name to resolve, so it is asked before the handler's lock is taken.
bool hostAllowed(const std::string& host) {
    if (CEngineSettings::Value(&CEngineSettings::agentAllowPrivateTargets)) return true;
    std::string name = host.substr(0, host.find(':'));
    // A zero address counts as unresolved, and such a host is refused. The port was cut off above
    // because the resolver takes a bare name.
    uint32_t ip = DnsParse(name.c_str());
    return ip != 0 && !IsPrivateIp(ip);
}

// The digest as the CDN writes it after a piece (40 upper-case hex digits), without a string
// per piece.
std::array<char, 40> upperHex(const uint8_t digest[20]) {
    // No terminator is written, so the result has to be compared by length. Byte 0xAF becomes 'A'
    // and 'F', high half first.
    static const char kDigits[] = "0123456789ABCDEF";
    std::array<char, 40> text;
    for (int i = 0; i < 20; ++i) {
        text[size_t(2 * i)] = kDigits[digest[i] >> 4];
        text[size_t(2 * i + 1)] = kDigits[digest[i] & 15];
    }
    return text;
}

}  // namespace

CMsgLiveHandle::CMsgLiveHandle(CHttpAgentInterface* agent, CChannelMgrInterface* channels)
    : m_agent(agent), m_channels(channels) {}

CHttpAgentInterface* CMsgLiveHandle::Agent() { return m_agent ? m_agent : CHttpAgentInterface::Instance(); }

CChannelMgrInterface* CMsgLiveHandle::Channels() { return m_channels ? m_channels : CChannelMgrInterface::Instance(); }

// `param` is joined as it stands, without escaping.
std::string CMsgLiveHandle::AppendParam(const std::string& url, const std::string& param) {
    return url + (url.find('?') == std::string::npos ? "?" : "&") + param;
}

std::string CMsgLiveHandle::EncodeStreamUrl(const std::string& streamUrl) {
    // Four spare bytes leave room for a terminator should the encoder write one; a result of zero
    // or less gives an empty string.
    std::vector<char> out(size_t(Base64EncodedLength(int(streamUrl.size()))) + 4, '\0');
    int n = Base64Encode(reinterpret_cast<const unsigned char*>(streamUrl.data()), int(streamUrl.size()), out.data());
    return std::string(out.data(), n > 0 ? size_t(n) : 0);
}

std::string CMsgLiveHandle::CdnUrlFromTarget(const std::string& target, const std::string& streamUrl) {
    // Only plain http: the agent speaks nothing else, and another scheme is not a CDN address.
    if (target.size() < 7) return std::string();
    for (size_t i = 0; i < 7; ++i)
        if (std::tolower(static_cast<unsigned char>(target[i])) != "http://"[i]) return std::string();
    size_t slash = target.find('/', 7);
    if (slash == std::string::npos) return std::string();
    std::string host = target.substr(7, slash - 7);
    if (!validHost(host) || target.find("/live/hash/", slash) == std::string::npos) return std::string();
    // Just the host and port survive from the target. Its path and query are dropped and rebuilt
    // from this channel's stream URL, so a redirect decides where the stream is fetched, not which
    // stream.
    return AppendParam("http://" + host + "/live/hash/" + EncodeStreamUrl(streamUrl), "enc=base64");
}

void CMsgLiveHandle::RequestRange(const HASH& hash, const std::string& url, int64_t start, int64_t end, int32_t kind) {
    Agent()->AddLiveRange(&hash, url.c_str(), start, end, kind);
}

// Returns after the first step that is due; the handler of its answer calls here again for the
// following one.
void CMsgLiveHandle::HttpDownNextPiece(const HASH& hash, int count, bool probe) {
    CAutoLock guard(&m_lock);
    CHttpAgentInterface* agent = Agent();
    CChannelMgrInterface* channels = Channels();
    if (agent->IsDownloading(&hash)) return;  // one CDN request per channel at a time
    if (!channels->IsChannelExist(hash)) return;

    std::string cdn;
    if (channels->GetCdnUrl(hash, cdn) && !cdn.empty()) {
        int32_t mode = channels->GetMode(hash);
        // In other modes no pieces are asked of the CDN. A probe still refreshes the window,
        // because its answer carries the head and maximum index.
        if (mode != 0 && mode != 1) {
            if (probe) {
                TammWriteLog(0, "++++ 3 request http down range %lld-%lld +++\n", 0LL, 1LL);
                RequestRange(hash, cdn, 0, 1, kAgentLiveRange);
            }
            return;
        }
        if (!channels->HasBuffer(hash)) {
            RequestRange(hash, AppendParam(cdn, "gethead=true"), 0, 1, kAgentLiveHeader);
            return;
        }
        uint32_t keyIndex = 0;
        // The index becomes a byte position: 250 asks from byte 2021000. It is widened before the
        // multiplication because a 32-bit product would wrap at high indexes.
        if (channels->NeedGetNearestKeyframeIndex(hash, &keyIndex)) {
            RequestRange(hash, AppendParam(cdn, "getkeyframe=true"), int64_t(keyIndex) * kLivePieceSize, 0,
                         kAgentKeyFrame);
            return;
        }
        int32_t first = -1, n = 0;
        bool sent = false;
        KEY cdnKey;
        // Joins consecutive indexes into one range of at most `count` pieces. If the channel gives
        // 100, 101, 102 and then 105, the range is 808400-832651 (103 * 8084 - 1) and 105 is
        // handed back.
        while (n < count) {
            int32_t idx = channels->GetCdnNextPiece(hash);
            if (idx == -1) {
                TammWriteLog(0, "++++ not find http down range +++\n");
                break;
            }
            if (first == -1) first = idx;
            if (idx == first + n) {
                ++n;
                channels->AddRequest(hash, cdnKey, idx);
                continue;
            }
            // A held piece broke the run: send what we have, give the stray index back.
            int64_t s = int64_t(first) * kLivePieceSize, e = int64_t(first + n) * kLivePieceSize - 1;
            TammWriteLog(0, "++++ http down range %lld-%lld +++\n", (long long)s, (long long)e);
            RequestRange(hash, cdn, s, e, kAgentLiveRange);
            channels->CancelRequest(hash, &idx);
            channels->DelRequest(hash, idx);
            sent = true;
            // Zero keeps the block below from sending the same run twice.
            n = 0;
            break;
        }
        if (n > 0) {
            int64_t s = int64_t(first) * kLivePieceSize, e = int64_t(first + n) * kLivePieceSize - 1;
            TammWriteLog(0, "++++ idx< %d >2 http down range %lld-%lld +++\n", first, (long long)s, (long long)e);
            RequestRange(hash, cdn, s, e, kAgentLiveRange);
            sent = true;
        }
        // A piece request makes the probe needless, since its answer brings the window as well.
        if (!sent && probe) {
            TammWriteLog(0, "++++ 4 request http down range %lld-%lld +++\n", 0LL, 1LL);
            RequestRange(hash, cdn, 0, 1, kAgentLiveRange);
        }
        return;
    }

    std::string redirect;
    if (channels->Get302Url(hash, redirect) && !redirect.empty()) {
        // Counts of 1, 2 and 3 send nxcdn_pt=0, 1 and 2; from 4 on the address is built through
        // DNS.
        uint32_t n = channels->IncCreateCount(hash);
        if (n <= 3) {
            std::string url = AppendParam(redirect, "nxcdn_pt=" + std::to_string(n - 1));
            agent->Add302Request(&hash, url.c_str());
            return;
        }
        TammWriteLog(0, "Req 302 fail more than 3 times,get cdn url by dns\n");
    } else {
        TammWriteLog(0, "no 302 url,get cdn url by dns\n");
    }
    // Sends no request itself: the address it stores is picked up by the next call.
    BuildCdnUrlByDns(hash);
}

void CMsgLiveHandle::BuildCdnUrlByDns(const HASH& hash) {
    CEngineSettings settings = CEngineSettings::Get();
    // Never waits for the resolver under the handler's lock: until the DNS cache has the name,
    // the channel's next CDN step asks again.
    uint32_t ip = 0;
    if (DnsParseNoWait(settings.liveCdnHost.c_str(), &ip) != 0 || ip == 0) return;
    char dotted[16] = {};
    IpToStr(ip, dotted);
    std::string url = "http://" + std::string(dotted) + ":" + std::to_string(settings.liveCdnDnsPort) +
                      "/live/hash/" + EncodeStreamUrl(Channels()->GetUrl(hash)) + "?enc=base64";
    Channels()->SetCdnUrl(hash, url.c_str());
}

// Mode 0 asks for up to eight pieces, mode 1 for up to four. Any other mode sends nothing, which
// ends the chain of answer and request until another caller starts it again.
void CMsgLiveHandle::ContinueByMode(const HASH& hash) {
    int32_t mode = Channels()->GetMode(hash);
    if (mode == 0)
        HttpDownNextPiece(hash, 8, false);
    else if (mode == 1)
        HttpDownNextPiece(hash, 4, false);
}

void CMsgLiveHandle::HdHttpAgentRange(const uint8_t* bytes, int32_t length) {
    AgentRangeMsg msg;
    if (length < 0 || !AgentReadMsg(bytes, size_t(length), msg)) return;
    OwnedBuffer buffer(msg.buffer);  // freed on every path
    CAutoLock guard(&m_lock);
    HASH hash = hashOf(msg.hash);
    CChannelMgrInterface* channels = Channels();
    if (!channels->IsChannelExist(hash)) {
        // The channel has gone while its request was under way, so the agent is told to stop
        // working for it.
        Agent()->StopAgent(&hash);
        return;
    }
    auto storeWindow = [&](bool fromMetaData) {
        uint64_t oft = uint64_t(msg.oft), tt = uint64_t(msg.tt);
        int32_t idx = int32_t(msg.idx), max = int32_t(msg.max);
        channels->SetHeadOffset(hash, &oft);
        channels->SetHeadTime(hash, &tt);
        channels->SetHeadIndex(hash, &idx);
        channels->SetMaxIdx(hash, &max);
        channels->UpdateBitField(hash, 0, int32_t(msg.tt), idx, max, true, fromMetaData);
    };

    if (msg.id == AGENGLIVEHEADER) {
        // The header is taken whole or not at all: the bytes received must equal the announced
        // `hl` and fit the int32 length that SetMetaData takes.
        if (msg.result != kAgentComplete || msg.received != int64_t(msg.hl) || msg.received <= 0 ||
            msg.received > INT32_MAX || !buffer)
            return;  // asked again: the channel still has no header
        int32_t len = int32_t(msg.received);
        {
            ChannelLinks::NoticeBatch batch;
            channels->SetMetaData(hash, buffer.get(), &len);
            storeWindow(true);
        }
        buffer.reset();
        ContinueByMode(hash);
        return;
    }
    if (msg.id != AGENTLIVERANGE) {
        TammWriteLog(0, "*** CMsgLiveHandle::HdHttpAgentRange unknow id %d ***\n", int(msg.id));
        buffer.reset();
        ContinueByMode(hash);
        return;
    }

    // A partial answer counts too: the whole records that arrived are checked and kept.
    bool usable = msg.result == kAgentComplete || msg.result == kAgentPartial;
    if (usable) {
        // The server is woken once for the window and the whole run of pieces: woken by the
        // window alone it would read while the pieces are being stored and wait on their lock.
        ChannelLinks::NoticeBatch batch;
        storeWindow(false);
        // The body holds 8124 bytes per piece although the range counted 8084. So 20000 bytes give
        // two records and the last 3752 are ignored; a probe's answer gives none.
        int64_t records = (buffer && msg.received > 0) ? msg.received / kLiveCdnRecordSize : 0;
        int64_t index = msg.start / kLivePieceSize;
        if (msg.start < 0 || index + records > INT32_MAX) records = 0;
        for (int64_t i = 0; i < records; ++i, ++index) {
            const uint8_t* record = buffer.get() + i * kLiveCdnRecordSize;
            uint8_t sha1[20];
            CSHA1::HashBuffer(record, kLivePieceSize, sha1);
            // A piece with a differing digest is skipped alone. Its request is released below, so
            // it can be asked for again.
            if (std::memcmp(upperHex(sha1).data(), record + kLivePieceSize, 40) == 0) {
                channels->WritePiece(hash, int32_t(index), sha1, record);
            } else {
                TammWriteLog(4, "check sha1 not match,idx = %d,i = %d\n", int32_t(index), int(i));
            }
        }
    }
    // Runs after failed answers too, or their pieces would stay marked as requested. An end of 1
    // means a probe, which reserved no piece; releasing it would clear the mark of piece 0. Range
    // 808400-832651 releases pieces 100 to 102.
    if (msg.end > msg.start && msg.end != 1 && msg.start >= 0) {
        TammWriteLog(0, "ClearDownloadingFlag %lld - %lld\n", (long long)msg.start, (long long)msg.end);
        int64_t from = msg.start / kLivePieceSize, to = msg.end / kLivePieceSize;
        if (to - from >= kChannelSlots) to = from + kChannelSlots - 1;  // a range never spans the window
        for (int64_t i = from; i <= to && i <= INT32_MAX; ++i) {
            channels->SetRequestBit(hash, int32_t(i), false);
            channels->DelRequest(hash, int32_t(i));
        }
    }
    buffer.reset();
    // After a failure no request follows at once, so a failing CDN is not asked in a tight loop.
    if (!usable) return;
    // The buffer just grew. Left to the 3-second step, a CDN that answers faster than the stream
    // plays would fill a new channel's whole start buffer alone before any peer is asked; with
    // the mode taken now it fills only the part below the peers' threshold.
    if (msg.received >= kLiveCdnRecordSize) channels->UpdateDownloadMode(hash);
    ContinueByMode(hash);
}

void CMsgLiveHandle::HdHttpAgent302(const uint8_t* bytes, int32_t length) {
    Agent302Msg msg;
    if (length < 0 || !AgentReadMsg(bytes, size_t(length), msg)) return;
    // Ends the fixed-size field so that it can be read as a C string.
    msg.target[sizeof msg.target - 1] = '\0';
    HASH hash = hashOf(msg.hash);
    CChannelMgrInterface* channels = Channels();
    // The target's host is checked before the lock: its name may take seconds to resolve.
    std::string url, host;
    bool allowed = false;
    // Looked up without the lock as an early filter. The channel may go while the name resolves,
    // hence the second look under the lock.
    if (msg.result == kAgentComplete && msg.target[0] && channels->IsChannelExist(hash)) {
        url = CdnUrlFromTarget(msg.target, channels->GetUrl(hash));
        if (!url.empty()) {
            host = url.substr(7, url.find('/', 7) - 7);
            allowed = hostAllowed(host);
        }
    }
    CAutoLock guard(&m_lock);
    if (!channels->IsChannelExist(hash)) return;
    if (msg.result == kAgentComplete && msg.target[0]) {
        if (!url.empty()) {
            if (allowed)
                channels->SetCdnUrl(hash, url.c_str());
            else
                TammWriteLog(1, "redirect target host %s refused\n", host.c_str());
        }
        // Also runs after a refused target: if the channel still has no CDN address, the next
        // redirect attempt or the DNS path follows.
        HttpDownNextPiece(hash, 8, false);
        return;
    }
    // This result ends the channel instead of leading to a retry.
    if (msg.result == kAgentNothing) {
        channels->SetChannelState(hash, 2);
        ChannelLinks::PushEvent(1001, 0, channels->GetUrl(hash).c_str());
        return;
    }
    HttpDownNextPiece(hash, 8, false);
}

void CMsgLiveHandle::HdHttpAgentKeyFrame(const uint8_t* bytes, int32_t length) {
    AgentKeyFrameMsg msg;
    if (length < 0 || !AgentReadMsg(bytes, size_t(length), msg)) return;
    CAutoLock guard(&m_lock);
    HASH hash = hashOf(msg.hash);
    CChannelMgrInterface* channels = Channels();
    if (!channels->IsChannelExist(hash)) return;
    // A negative key frame leaves the stored index alone; the next request is chosen either way.
    if (msg.result == kAgentComplete && msg.keyFrame >= 0) channels->SetNearestKeyframeIndex(hash, msg.keyFrame);
    ContinueByMode(hash);
}

bool CMsgLiveHandle::OnAgentMsg(const uint8_t* msg, int32_t length) {
    // The length has to be checked before the id is read at offset 4. A true result means that a
    // handler ran, not that the record was usable.
    if (!msg || length < int32_t(sizeof(AgentMsg))) return false;
    switch (msg[4]) {
    case AGENGLIVEHEADER:
    case AGENTLIVERANGE:
        HdHttpAgentRange(msg, length);
        return true;
    case AGENT302REQUEST:
        HdHttpAgent302(msg, length);
        return true;
    case AGENTKEYFRAME:
        HdHttpAgentKeyFrame(msg, length);
        return true;
    default:
        return false;
    }
}
