#pragma once
// The live CDN side of a channel: how the channel gets its CDN address (redirect attempts, then
// a URL built from the CDN host's address), which request it sends through the HTTP agent next
// (stream header, nearest key frame, a run of pieces, a two-byte probe), and what the agent's
// results do (pieces checked against their SHA-1 and written, the window moved, ranges released,
// the channel failed with event 1001). The live-peer side of the message handlers joins this
// class; both share its lock.
#include <cstdint>
#include <string>

#include "p2p/core/base/Hash.h"
#include "p2p/core/base/Lock.h"
#include "p2p/core/live/LivePeerHandler.h"

class CHttpAgentInterface;
class CChannelMgrInterface;

constexpr int kLiveCdnRecordSize = 8124;  // 8084 data bytes + 40 hex digits of their SHA-1

class CMsgLiveHandle : public ILiveCdnSide {
public:
    // Null arguments mean the engine's agent and channel manager.
    explicit CMsgLiveHandle(CHttpAgentInterface* agent = nullptr, CChannelMgrInterface* channels = nullptr);

    // Sends the channel's next CDN request unless one is under way. `count` is the longest run
    // of pieces; `probe` asks for bytes 0-1 when nothing else is due (the CDN's window comes
    // with every answer).
    void HttpDownNextPiece(const HASH& hash, int count, bool probe) override;
    // Handlers of copied agent records (CHttpAgent::GetMsg); each frees the record's buffer.
    void HdHttpAgentRange(const uint8_t* msg, int32_t length);
    void HdHttpAgent302(const uint8_t* msg, int32_t length);
    void HdHttpAgentKeyFrame(const uint8_t* msg, int32_t length);
    // Routes a record of ids 172-175 to its handler; false (nothing done) for other ids.
    bool OnAgentMsg(const uint8_t* msg, int32_t length);

    CLock* GetLock() override { return &m_lock; }

    // "url?param" or "url&param" when the URL has a query already.
    static std::string AppendParam(const std::string& url, const std::string& param);
    // The CDN URL on the host of a redirect target: "http://" host "/live/hash/" B64 "?enc=base64";
    // empty when the target is not a plain-http URL with a "/live/hash/" path.
    static std::string CdnUrlFromTarget(const std::string& target, const std::string& streamUrl);
    // Base64 (the engine's alphabet) of the stream URL.
    static std::string EncodeStreamUrl(const std::string& streamUrl);

private:
    CHttpAgentInterface* Agent();
    CChannelMgrInterface* Channels();
    void ContinueByMode(const HASH& hash);
    void BuildCdnUrlByDns(const HASH& hash);
    void RequestRange(const HASH& hash, const std::string& url, int64_t start, int64_t end, int32_t kind);

    CHttpAgentInterface* m_agent;
    CChannelMgrInterface* m_channels;
    CLock m_lock;
};
