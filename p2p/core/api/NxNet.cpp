/*
 * Starts and stops the engine and runs the live-channel half of the API object. InitNxNet must
 * come first: it stores the folders and the callback, starts the engine and hands out the object
 * whose methods the player then calls. CreateChannel derives a hash from the stream URL, registers
 * the channel with the channel manager and the message pool, and remembers the hash as the current
 * one. The other channel calls take no hash; they look up the remembered one and act only if the
 * manager still has that channel. The API lock keeps these calls from overlapping, while a
 * separate mutex guards the remembered hash.
 */
#include "p2p/core/api/NxNet.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "p2p/core/live/ChannelLinks.h"
#include "p2p/core/live/ChannelMgr.h"
#include "p2p/core/base/EngineSettings.h"
#include "p2p/core/live/HttpAgent.h"
#include "p2p/core/api/InitApp.h"
#include "p2p/core/base/MD5Checksum.h"
#include "p2p/core/live/MsgLiveHandle.h"
#include "p2p/core/api/MsgPool.h"
#include "p2p/core/base/SHA1.h"
#include "p2p/core/services/Statis_V2.h"
#include "p2p/core/base/tamm_file.h"
#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/tamm_string.h"
#include "p2p/core/tasks/TaskAdmission.h"

namespace {
// Separate from the API lock because CurrentChannelHash is a free function and can be called
// without the API object.
std::mutex g_curMutex;
HASH g_curChannelHash;

std::string WithSlash(const char* folder) {
    std::string s = folder;
    // Emptiness is tested first because back() on an empty string is undefined; an empty folder
    // becomes "/".
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}
}  // namespace

HASH CurrentChannelHash() {
    std::lock_guard<std::mutex> guard(g_curMutex);
    return g_curChannelHash;
}

HASH ChannelHashOf(const std::string& url) {
    // Without a '?' find gives npos and the whole URL is kept. "a.flv?t=1" and "a.flv?t=2" share
    // one hash, so a changed parameter does not make a new channel.
    std::string bare = url.substr(0, url.find('?'));
    HASH hash;
    CSHA1::HashBuffer(bare.data(), bare.size(), hash.data);
    return hash;
}

std::string ChannelRedirectUrl(const std::string& url) {
    return "http://" + CEngineSettings::Get().liveRedirectHost + "/live/hash/" + CMsgLiveHandle::EncodeStreamUrl(url);
}

std::string ChannelPlayId(const std::string& hashText, uint32_t seconds) {
    char peer[21] = {};
    GetStoredPeerId(reinterpret_cast<unsigned char*>(peer));
    char text[128];
    // At most 20 + 40 + 10 = 70 characters with a 40-digit hash text, so the 128 bytes hold it and
    // n is the true length to hash.
    int n = snprintf(text, sizeof(text), "%.20s%s%u", peer, hashText.c_str(), seconds);
    return CMD5Checksum::HashBuffer(text, size_t(n > 0 ? n : 0));
}

// The buffer needs room for the version text plus three bytes: "_d" and the terminator.
int CNxNet::GetVersion(char* buffer) {
    if (buffer) {
        strcpy(buffer, kEngineVersion);
        strcat(buffer, "_d");
    }
    return 0;
}

int CNxNet::CreateChannel(const char* url, char* playUrl) {
    CAutoLock guard(&m_apiLock);
    if (!url) return -5;
    std::string whole = url;
    std::string bare = whole.substr(0, whole.find('?'));
    TammWriteLog(0, "CreateChannel url = %s,take off para = %s\n", whole.c_str(), bare.c_str());
    HASH hash = ChannelHashOf(whole);
    std::string hashText = HashToHex(hash);
    // Filled before the existence check, so asking again for a channel that is already open also
    // yields its play URL. The longest result is 70 characters, within the 100-byte buffer.
    if (playUrl) {
        snprintf(playUrl, kNxPlayUrlBufferSize, "http://127.0.0.1:%d/nxlive/%s", int(g_httpPort.load()),
                 hashText.c_str());
    }
    CChannelMgrInterface* channels = CChannelMgrInterface::Instance();
    if (channels->IsChannelExist(hash)) {
        TammWriteLog(0, "CreateChannel %s Exist\n", hashText.c_str());
        return 0;
    }
    // Only one live channel is kept at a time, so the others go before the new one is made.
    channels->CloseAllChannelExcept(nullptr);
    std::string redirect = ChannelRedirectUrl(whole);
    std::string playId = ChannelPlayId(hashText, uint32_t(time(nullptr)));
    // Comes before the calls below that address the channel by its hash.
    channels->CreateChannel(hash, whole.c_str(), playId.c_str());
    channels->Set302Url(hash, redirect.c_str());
    // Download tasks wait while a live channel plays.
    SetTaskStatus(HASH(), 2, true);
    channels->SetChannelState(hash, 1);
    CMsgPoolInterface* pool = CMsgPoolInterface::Instance();
    pool->AddTliveTrack(hash);
    channels->IncCreateCount(hash);
    std::string first = CMsgLiveHandle::AppendParam(redirect, "nxcdn_pt=0");
    CHttpAgentInterface::Instance()->Add302Request(&hash, first.c_str());
    pool->ShareTask(hash);

    auto* record = new ImmediateLogPlay();
    record->playId = playId;
    record->url = bare;
    SetLogHashText(record->hashText, hashText.c_str());
    record->kind = 1;
    // The log owns the record once it accepts it; a refused one is still ours to delete.
    if (!CStatisV2::Instance()->AddOneImmediateLog(record)) delete record;

    std::lock_guard<std::mutex> cur(g_curMutex);
    // Set last, so the hash is published only once the channel is set up.
    g_curChannelHash = hash;
    return 0;
}

// `out` is written even when the result is false. CloseChannel leaves the remembered hash in
// place, so the manager's answer is what tells an open channel from a closed one.
bool CNxNet::CurrentChannel(HASH& out) {
    out = CurrentChannelHash();
    return CChannelMgrInterface::Instance()->IsChannelExist(out);
}

int CNxNet::CloseChannel() {
    CAutoLock guard(&m_apiLock);
    HASH hash;
    if (CurrentChannel(hash)) {
        TammWriteLog(0, "UI CloseChannel %s\n", HashToHex(hash).c_str());
        CChannelMgrInterface::Instance()->DeleteChannel(hash);
        CMsgPoolInterface::Instance()->DelOneTask(hash);
    }
    return 0;
}

int CNxNet::PauseChannel() {
    CAutoLock guard(&m_apiLock);
    HASH hash;
    if (CurrentChannel(hash)) {
        TammWriteLog(0, "UI PauseChannel %s\n", HashToHex(hash).c_str());
        // State 2 also holds back the channel's tracker requests in DoTrackRequests;
        // ResumeChannel's 1 lets them go again.
        CChannelMgrInterface::Instance()->SetChannelState(hash, 2);
    }
    return 0;
}

int CNxNet::ResumeChannel() {
    CAutoLock guard(&m_apiLock);
    HASH hash;
    if (CurrentChannel(hash)) {
        TammWriteLog(0, "UI ResumeChannel %s\n", HashToHex(hash).c_str());
        CChannelMgrInterface::Instance()->SetChannelState(hash, 1);
    }
    return 0;
}

int CNxNet::NotifyChannelPlayed() {
    CAutoLock guard(&m_apiLock);
    HASH hash;
    if (!CurrentChannel(hash)) return -12;
    CChannelMgrInterface::Instance()->SetPlaySuccess(hash);
    return 0;
}

int CNxNet::NotifyChannelBuffering() {
    CAutoLock guard(&m_apiLock);
    HASH hash;
    if (!CurrentChannel(hash)) return -12;
    CChannelMgrInterface::Instance()->SetPlayNotSmooth(hash);
    return 0;
}

int CNxNet::SetPlayingTimepoint(int64_t timepoint) {
    CAutoLock guard(&m_apiLock);
    HASH hash;
    if (!CurrentChannel(hash)) return -12;
    CChannelMgrInterface::Instance()->SetPlayingTimepoint(hash, timepoint);
    return 0;
}

int InitNxNet(const NxNetInitPara* para, CNxNet** out) {
    if (!para || !para->configFolder || !para->cacheFolder) return -5;
    EngineRoots roots;
    roots.cacheRoot = WithSlash(para->cacheFolder);
    roots.configRoot = WithSlash(para->configFolder);
    // Widened before the shift: 4096 MB is 2^32 bytes and would become 0 in 32 bits.
    roots.spaceLimitBytes = uint64_t(para->spaceLimitMB) << 20;
    SetEngineRoots(roots);
    UICallBack::SetEventCallback(para->callback);
    // The user's own: the cache holds what was played, the configuration the task records.
    TammMkdir(roots.cacheRoot.c_str(), 0700);
    TammMkdir(roots.configRoot.c_str(), 0700);
    // Folders, limit and callback are set before this, so the engine finds them in place when it
    // starts.
    int started = StartEngine();
    if (started == -2) return -15;
    if (started != 0) return -1;
    auto* net = new CNxNet();
    net->m_bInit = true;
    if (out) *out = net;
    else delete net;
    return 0;
}

void FreeNxNet(CNxNet* net) {
    TammWriteLog(0, "player clear tamm net\n");
    // The engine is stopped before the object goes, and also when `net` is null.
    StopEngine();
    delete net;
}
