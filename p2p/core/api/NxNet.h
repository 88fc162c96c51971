#pragma once
// The core engine's plain entry pair and its API object: InitNxNet stores the app's folders,
// space limit and event callback, starts the engine and hands out the API object; FreeNxNet
// stops the engine and destroys it. The live side turns a stream URL into a channel keyed by
// the SHA-1 of the URL without parameters and gives back the loopback URL the player reads.
#include <cstdint>
#include <string>

#include "p2p/core/base/Hash.h"
#include "p2p/core/base/Lock.h"
#include "p2p/core/services/UICallBack.h"

struct NxNetInitPara {
    const char* configFolder = nullptr;
    const char* cacheFolder = nullptr;
    uint32_t spaceLimitMB = 0;
    NxNetEventCallback callback = nullptr;
};

constexpr int kNxPlayUrlBufferSize = 100;

// The API the entry class uses. The task operations join it with the task side.
class INxNet {
public:
    virtual int GetVersion(char* buffer) = 0;
    // `playUrl` holds at least kNxPlayUrlBufferSize bytes. 0, or -5 for a null URL.
    virtual int CreateChannel(const char* url, char* playUrl) = 0;
    virtual int CloseChannel() = 0;
    virtual int PauseChannel() = 0;
    virtual int ResumeChannel() = 0;
    // 0, or -12 without a current channel.
    virtual int NotifyChannelPlayed() = 0;
    virtual int NotifyChannelBuffering() = 0;
    virtual int SetPlayingTimepoint(int64_t timepoint) = 0;

protected:
    ~INxNet() = default;
};

class CNxNet : public INxNet {
public:
    CNxNet() = default;
    virtual ~CNxNet() = default;
    CNxNet(const CNxNet&) = delete;
    CNxNet& operator=(const CNxNet&) = delete;

    int GetVersion(char* buffer) override;
    int CreateChannel(const char* url, char* playUrl) override;
    int CloseChannel() override;
    int PauseChannel() override;
    int ResumeChannel() override;
    int NotifyChannelPlayed() override;
    int NotifyChannelBuffering() override;
    int SetPlayingTimepoint(int64_t timepoint) override;

    bool m_bInit = false;

private:
    // The current channel's HASH when the channel manager still has it.
    bool CurrentChannel(HASH& out);

    CLock m_apiLock;
};

// The channel's HASH: SHA-1 of the stream URL up to its first '?'.
HASH ChannelHashOf(const std::string& url);
// "http://<redirect host>/live/hash/<Base64 of the whole stream URL>".
std::string ChannelRedirectUrl(const std::string& url);
// 32 lower-case hex digits of MD5("%.20s%s%u": peer id, hash text, seconds).
std::string ChannelPlayId(const std::string& hashText, uint32_t seconds);
// The HASH of the channel created last (zero before the first).
HASH CurrentChannelHash();

// 0; -5 a null folder; -15 the local HTTP server did not start; -1 any other start failure.
int InitNxNet(const NxNetInitPara* para, CNxNet** out);
void FreeNxNet(CNxNet* net);
