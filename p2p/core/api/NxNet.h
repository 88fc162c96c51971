#pragma once
// The core engine's plain entry pair and its API object: InitNxNet stores the app's folders,
// space limit and event callback, starts the engine and hands out the API object; FreeNxNet
// stops the engine and destroys it. The live side turns a stream URL into a channel keyed by
// the SHA-1 of the URL without parameters and gives back the loopback URL the player reads.
#include <atomic>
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
constexpr int kNxTaskPathSize = 1024;

// What GetTaskInfo reports of a task. The hash text is the caller's, 40 characters without a
// terminator; the path (save folder + file name) is terminated, cut to fit.
#pragma pack(push, 1)
struct TaskInfo {
    char hashText[40];
    int64_t fileLength;
    int64_t downloadedLength;
    uint64_t bytesFromPeers;
    uint64_t reserved;
    uint64_t bytesToPeers;
    int32_t downSpeed;
    int32_t upSpeed;
    uint8_t status;  // 1 running, 2 paused, 3 stopped
    char path[kNxTaskPathSize];
};
#pragma pack(pop)

// The engine's current scene (1 at start); scene 0 holds back new task connections of the local
// HTTP server.
extern std::atomic<int32_t> g_curScene;

// The API the entry class uses, in its slot order: the version, the task operations, the
// live-channel operations. Hash texts are 40 hex digits (either case); hash texts handed out are
// exactly 40 characters, not terminated. Task results: 0 done, 1 done and already complete, -1
// refused, -5 a bad argument, -10 no room for the task, -12 no such task, -13 its folder is
// missing, -14 the engine object is not started.
class INxNet {
public:
    virtual int GetVersion(char* buffer) = 0;
    // A task for `url`, known by `keyUrl` (its content hash from the URL tracker while P2P
    // download is on, else the SHA-1 of the key URL); a task made for the same key URL before is
    // replaced. `referer` may be null.
    virtual int CreateTask(const char* url, const char* keyUrl, const char* referer, char* hashOut) = 0;
    // Type 12 only, no URL tracker; an existing task for the key URL is kept.
    virtual int CreateTaskEx(const char* url, const char* keyUrl, char* hashOut) = 0;
    virtual int DeleteTask(const char* hashText) = 0;
    virtual int PauseTask(const char* hashText) = 0;
    virtual int RunTask(const char* hashText) = 0;
    virtual int SetDownloadPath(const char* folder) = 0;
    virtual int SetPlaying(const char* hashText, bool playing) = 0;
    virtual int SetSpaceCanUse(uint32_t megabytes) = 0;
    virtual int GetTaskInfo(const char* hashText, TaskInfo* info) = 0;
    virtual int SetVideoDuration(const char* hashText, int32_t seconds) = 0;
    virtual int UpdateHttpOrgUrl(const char* hashText, const char* url) = 0;
    // download: the whole file is copied to `savePath` once complete; false undoes it.
    virtual int SetTaskDownload(const char* hashText, bool download, const char* savePath) = 0;
    virtual int SetUploadStatus(bool upload) = 0;
    virtual int EnableP2pDownload(bool enable) = 0;
    // Stops every task that is not being copied out (or whose copy is done).
    virtual int CleanCache() = 0;
    virtual int SetCurrentScene(int32_t scene) = 0;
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
    int CreateTask(const char* url, const char* keyUrl, const char* referer, char* hashOut) override;
    int CreateTaskEx(const char* url, const char* keyUrl, char* hashOut) override;
    int DeleteTask(const char* hashText) override;
    int PauseTask(const char* hashText) override;
    int RunTask(const char* hashText) override;
    int SetDownloadPath(const char* folder) override;
    int SetPlaying(const char* hashText, bool playing) override;
    int SetSpaceCanUse(uint32_t megabytes) override;
    int GetTaskInfo(const char* hashText, TaskInfo* info) override;
    int SetVideoDuration(const char* hashText, int32_t seconds) override;
    int UpdateHttpOrgUrl(const char* hashText, const char* url) override;
    int SetTaskDownload(const char* hashText, bool download, const char* savePath) override;
    int SetUploadStatus(bool upload) override;
    int EnableP2pDownload(bool enable) override;
    int CleanCache() override;
    int SetCurrentScene(int32_t scene) override;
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
    // The task folder and data path of a hash under the cache root; -13 when the folder cannot
    // be made, -10 when the task is not admitted, else AddTaskCheckSpace's result.
    int AdmitTask(const HASH& hash, int32_t type, const std::string& url, const std::string& keyUrl,
                  const std::string& referer);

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
