#pragma once
// The chat client of the open room (one per process): connects to one server of the room's
// chat-server list, logs in, keeps the connection alive with a heartbeat, reconnects round
// robin, dispatches every received command to its delegates and paces chat lines to them.
// Main thread only: socket callbacks and timers arrive on the main run loop.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <json/value.h>

#include "Network/Barrage/BarragePacketReader.h"
#include "Network/Barrage/BarragePool.h"
#include "Network/Barrage/KXBarrageDelegate.h"
#include "Network/Barrage/KXTvrBarrageDelegate.h"
#include "Network/Barrage/KXChatMessage.h"
#include "platform/io/TcpSocket.h"
#include "platform/ui/Color.h"

namespace base {
class Timer;
}

class BarrageTool : public io::TcpSocketDelegate, public std::enable_shared_from_this<BarrageTool> {
public:
    // connectState values.
    enum : int64_t { StateClosed = 0, StateConnecting = 1, StateConnected = 2, StateLoggedIn = 3 };

    static constexpr double kConnectTimeoutSeconds = 8;
    static constexpr double kHeartbeatSeconds = 30;
    static constexpr double kSilenceSeconds = 300;
    static constexpr double kLoginRetrySeconds = 5;
    // Each login failure in a row doubles the wait before the next retry, up to this.
    static constexpr double kMaxLoginRetrySeconds = 60;
    static constexpr float kDispatchInterval = 0.02f;
    // Lines the pacing queue keeps; the oldest are dropped beyond it (about 20 s of lines at
    // the paced rate), so a flood or stopped pacing cannot grow it without end.
    static constexpr size_t kMaxBarragePool = 1000;
    // Bytes the pacing queue's lines may hold together (each may be up to a body's size): a
    // line over what is left drops the oldest lines, one over all of it is dropped.
    static constexpr size_t kMaxBarragePoolBytes = 4 * 1024 * 1024;
    // A line stamped further than this ahead of the alignment clock is not held back.
    static constexpr double kMaxHoldAheadSeconds = 30;

    static BarrageTool& sharedBarrageTool();
    BarrageTool();
    ~BarrageTool() override;

    // --- hooks the app wires (the services they reach live in modules built on this one) ---
    // The signed-in user's nickname ("" without one) for the login packet.
    static void setNicknameProvider(std::function<std::string()> provider);
    // Emoji mask of a text (set by the emoji registry when it is created).
    static void setEmojiCodeProvider(std::function<int64_t(const std::string&)> provider);

    // Seconds since 1970 as the client counts them: the system's wall clock, or on a manual
    // main-loop clock (tests) that clock's time counted from kManualClockOrigin, so that a
    // clock at 0 never reads as "no time yet".
    static double now();
    static constexpr double kManualClockOrigin = 1'000'000'000;

    // --- room lifecycle ---
    void loadBarrageServerInfo(const std::string& anchorUid, const std::string& anchorNickName,
                               const std::string& roomId, const Json::Value& servers);
    // Asks the API for the viewer's chat credentials; callback(true) then connects.
    void loadChatRoomInfo(const std::string& anchorUid, std::function<void(bool)> callback);
    void connectIMServer();
    void closeSocket();
    void resetBarrageData();
    void retryConnectIMServer();
    // Schedules the delayed retry; while one is pending, further failures only wait for it.
    void loginChatServFailed();
    bool loginRetryPending() const { return retryPending_; }
    // Seconds the next delayed retry will wait.
    double nextLoginRetrySeconds() const;
    void sendLoginCommand();
    void sendHeartBeat();
    void setBarrageDelegate(std::weak_ptr<KXBarrageDelegate> delegate) { barrageDelegate = std::move(delegate); }
    void setTvrBarrageDelegate(std::weak_ptr<KXTvrBarrageDelegate> delegate) { tvrBarrageDelegate = std::move(delegate); }
    void setGirlEmoPermission(int64_t mask) { girlEmoPermission = mask; }
    void setIsFollowed(bool followed) { isFollowed = followed; }

    // --- framing ---
    // Sends an object or array as one packet; nothing unless connected.
    void sendJson(const Json::Value& object);
    // Handles one chunk of bytes from the server.
    void receiveBytes(const uint8_t* data, size_t size);
    void parsePacketData(const Json::Value& packet);
    void parsePacketDataArray(const Json::Value& packets);
    // The login signature: Base64 of the lower-case hex MD5 of uid + gid + salt + timestamp.
    std::string loginSignature() const;
    Json::Value loginPacket();

    // --- commands sent ---
    void sendMsgCommand(const std::string& text, bool isHots);
    void sendNoticeCommand(const std::string& text, const Json::Value& toId);
    void sendGiftCommand(const Json::Value& gift);
    void sendUseFireCommand();
    void sendCdnCommand(const std::string& cdn, int64_t quality);
    void sendMsgToLocal(const std::string& text, bool isHots);
    static std::string htmlEntiyEncode(const std::string& text);
    static std::string htmlEntiyDecode(const std::string& text);
    // Colour of a chat line by its packet.
    static ui::Color chatLineColor(const Json::Value& packet);

    // --- pacing ---
    void startTimer();
    void stopTimer();
    void addBarrage(KXChatMessage message);
    void dispatchBarrage();
    void setBeganTimeStamp(double stamp);
    double getCurrentTimeStamp() const;
    // Whether a line stamped recvTime may leave now, given the clock (-1: none).
    static bool mayDeliver(double recvTime, double clock);

    // --- io::TcpSocketDelegate ---
    void socketDidConnect(io::TcpSocket& socket, const std::string& host, int port) override;
    void socketDidRead(io::TcpSocket& socket, const std::string& bytes) override;
    void socketWillDisconnect(io::TcpSocket& socket, const io::NetError& error) override;
    void socketDidDisconnect(io::TcpSocket& socket) override;

    // --- state (the room page, chat views and tools read these) ---
    std::string anchorUid;  // empty outside a room
    std::string anchorNickName;
    std::string userRoomId;
    Json::Value serversArray;  // [{ip, port, chatroom_id}], null without a list
    std::string chatRoomID;
    int64_t ipConnectIndex = 0;
    int32_t socketConnectNum = 0;
    int64_t connectState = StateClosed;
    std::string userUid;
    Json::Value userGid;
    Json::Value userSid;
    bool isFollowed = false;
    int32_t userTimeStamp = 0;
    Json::Value userRoomData;
    std::string userNickName;
    int64_t userFansPermission = 0;
    int64_t girlEmoPermission = 0;
    int64_t userVLevel = 0;
    int64_t userPos = 0;
    int64_t userLevel = 0;
    int64_t userSType = 0;
    std::string userFansLevel;
    int64_t userShowFansMedal = 0;
    double lastRecMsgTime = 0;
    std::shared_ptr<io::TcpSocket> socketClient;
    std::shared_ptr<base::Timer> heartTimer;
    std::weak_ptr<KXBarrageDelegate> barrageDelegate;
    std::weak_ptr<KXTvrBarrageDelegate> tvrBarrageDelegate;

    BarragePool barragePool{kMaxBarragePool, kMaxBarragePoolBytes};
    int64_t maxMsgDispatchOnce = 6;
    int64_t maxPerSecend = 50;
    int64_t curPerSecend = 0;
    std::shared_ptr<base::Timer> dispatchTimer;
    double updateTime = 0;
    double updateInterval = 0;
    double beganTimeStamp = -1;
    double updateTimeStamp = -1;

    const BarragePacketReader& reader() const { return reader_; }

private:
    void setState(int64_t state);
    void notifyState();
    void writeBytes(const std::vector<uint8_t>& bytes);
    void readNext();
    void connectFailed();
    int64_t serverCount() const;
    int64_t currentRoom() const;
    int64_t viewer() const;
    int64_t emojiMask(const std::string& text) const;

    // owned: the packet itself when the caller lets it be taken (the reader's tree), else null.
    void handleCommand(const Json::Value& packet, Json::Value* owned);
    // A chat line read from its text (its tree is built when it leaves the queue), a system
    // line or a gift; false for any other command, or one whose forms are left to its tree.
    bool handleFlatCommand(const BarrageFlatReader::Object& object);
    // What every handled command does last: the time of the last message, the next read.
    void noteReceived();
    void handleLoginResponse(const Json::Value& packet);
    void handleChatMessage(const Json::Value& packet, Json::Value* owned);
    void dropOversizeLine(size_t bytes);
    void handleGift(const Json::Value& packet);
    enum class GiftCall { None, Gift, Message };
    template <class Fields>
    GiftCall composeGift(const Fields& fields, bool haveDelegate, std::string& text);
    // A system line or a gift read from its text, its tree built only for the delegate call.
    bool handleFlatDelegateCommand(const BarrageFlatReader::Object& object, std::string_view cmdid,
                                   const BarrageFlatReader::Member* content, const BarrageFlatReader::Member* data);
    void handleFirework(const Json::Value& packet);
    // The room and the viewer as numbers, read again only when their text changes.
    int64_t cachedNumber(const std::string& text, std::string& seen, int64_t& value) const;

    BarragePacketReader reader_;  // receive and decompression buffers
    // A line's text for the delegate, built in storage kept from line to line; a delegate
    // that leads to another line while it holds the text makes the inner one use its own.
    std::string lineText_;
    // The clock for the commands of the chunk being read: -1 not read yet, 0 outside a chunk.
    double chunkTime_ = 0;
    bool lineTextBusy_ = false;
    mutable std::string roomText_, viewerText_;
    mutable int64_t roomNumber_ = 0, viewerNumber_ = 0;
    bool readPending_ = false;
    bool retryPending_ = false;
    int loginFailures_ = 0;       // in a row, since the last login that succeeded
    uint64_t retryGeneration_ = 0;  // a new room makes a pending retry stale
};
