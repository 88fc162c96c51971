/*
 * Keeps a chat room's server connection alive and turns what arrives into delegate calls.
 * loadBarrageServerInfo must supply the server list before loadChatRoomInfo, which fetches the
 * viewer's credentials and then connects. Once the socket is up, the login is sent, a heartbeat
 * timer starts and one read is kept outstanding. Received bytes go through reader_, which offers
 * an object to handleFlatCommand as text first and gives it to handleCommand as a tree when that
 * declines. Chat lines wait in barragePool until dispatchBarrage hands them out on a timer, while
 * notices, gifts and the like go to a delegate at once.
 */
#include "Network/Barrage/BarrageTool.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string_view>

#include "Network/Barrage/BarrageFlatReader.h"
#include "Network/Barrage/BarragePacket.h"
#include "Network/Barrage/KXFireworkTier.h"
#include "app/net/LiveTool.h"
#include "app/ui/CommonFunc.h"
#include "app/ui/DeviceTool.h"
#include "app/ui/KXAppConfig.h"
#include "app/ui/KXSafe.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Timer.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Device.h"

namespace {

// Providers shared by the whole process, not by one client. The mutex guards both functions, as
// they may be set on one thread and read on another.
struct Hooks {
    std::mutex mutex;
    std::function<std::string()> nickname;
    std::function<int64_t(const std::string&)> emojiCode;
};

// A function-local static is built on first use, so a provider may be set during another file's
// static initialisation.
Hooks& hooks() {
    static Hooks h;
    return h;
}

// Returns a copy made under the lock, so the provider itself runs after the lock is released. A
// provider that sets a hook therefore cannot deadlock. The copy may be empty, and callers test it
// before the call.
template <class T>
T hook(T Hooks::*member) {
    std::lock_guard<std::mutex> lock(hooks().mutex);
    return hooks().*member;
}

// The member `key` of an object, or null: one lookup.
const Json::Value* member(const Json::Value& dict, const char* key) {
    // The type test comes first because jsoncpp's find accepts no scalar, string or array.
    return dict.isObject() ? dict.find(key, key + std::strlen(key)) : nullptr;
}

// Several members of an object found in one pass over it: at[i] is names[i]'s value or null.
// A line reads most of its members, and a walk costs less than a lookup for each.
template <size_t N>
std::array<const Json::Value*, N> pick(const Json::Value& dict, const std::array<std::string_view, N>& names) {
    std::array<const Json::Value*, N> at{};
    if (!dict.isObject()) return at;
    // Counts the names matched so far, which ends the walk as soon as the last wanted member is
    // found.
    size_t found = 0;
    for (auto it = dict.begin(), end = dict.end(); it != end && found < N; ++it) {
        const char* nameEnd = nullptr;
        const char* name = it.memberName(&nameEnd);
        const std::string_view key(name, size_t(nameEnd - name));
        for (size_t i = 0; i < N; ++i) {
            if (!at[i] && names[i] == key) {
                at[i] = &*it;
                ++found;
                break;
            }
        }
    }
    return at;
}

// The KXSafe readings of a member already found (null: absent).
bool present(const Json::Value* v) {
    return v && !v->isNull();
}

// Absent reads as 0, so a caller that must tell a missing member from a zero one asks present()
// first.
int64_t integerOf(const Json::Value* v) {
    return v ? KXSafe::integerOf(*v) : 0;
}

// A string member's text where it lies ("" when absent, not a string, or "null").
std::string_view stringView(const Json::Value* v) {
    // The view points into the value's own storage and dies when that value is changed or swapped
    // away. If getString fails, both pointers stay null and the result is an empty view.
    if (!v || !v->isString()) return {};
    const char* begin = nullptr;
    const char* end = nullptr;
    v->getString(&begin, &end);
    const std::string_view text(begin, size_t(end - begin));
    return text == "null" ? std::string_view() : text;
}

// What KXSafe::stringOf(*v).empty() tells, without making the text.
bool hasText(const Json::Value* v) {
    if (!v) return false;
    if (v->isString()) return !stringView(v).empty();
    return v->isNumeric() || v->isBool();
}

// Appends what KXSafe::stringOf(*v) gives, copying a text once.
void appendText(std::string& out, const Json::Value* v) {
    // Null, an object or an array adds nothing, so out may come back unchanged; composeGift relies
    // on that to notice a missing classifier.
    if (!v) return;
    if (v->isString())
        out += stringView(v);
    else if (v->isNumeric() || v->isBool())
        out += KXSafe::stringOf(*v);
}

bool present(const Json::Value& dict, const char* key) {
    return present(member(dict, key));
}

bool hasText(const Json::Value& dict, const char* key) {
    return hasText(member(dict, key));
}

// A count as the composed texts write it: decimal, or nothing when the field is absent.
void appendCount(std::string& out, const Json::Value* count) {
    if (!present(count)) return;
    // The longest int64_t, -9223372036854775808, takes 20 characters, so to_chars cannot run out
    // of room here.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, integerOf(count)).ptr;
    out.append(digits, end);
}

// A chat line's colour by the integer values of its members.
ui::Color lineColor(int64_t usexuanzi, int64_t permission, int64_t intotallist, int64_t inweeklist) {
    // The first rule that matches wins. A line with usexuanzi 1 and permission 30 is green (17,
    // 189, 58), not the orange of permission 10 and above, and the two list members count only
    // when neither earlier rule applies.
    if (usexuanzi != 0) return ui::Color::rgb(17, 189, 58);
    if (permission >= 10) return ui::Color::rgb(254, 67, 0);
    if (intotallist != 0 || inweeklist != 0) return ui::Color::rgb(13, 162, 245);
    return ui::Color::whiteColor();
}

// A member of a line read from its text, with the readings above: settled says whether the
// form is one read here (an escaped string or a fraction leaves the line to its tree).
struct FlatValue {
    // Null when the object has no such member. Points into the reader's member list, so a
    // FlatValue must not outlive the object being offered.
    const BarrageFlatReader::Member* m = nullptr;
    bool settled = true;

    // An absent member is settled too: it has a definite reading (0, no text), so it gives no
    // reason to build the tree.
    explicit FlatValue(const BarrageFlatReader::Member* member) : m(member) {
        using K = BarrageFlatReader::Kind;
        settled = !m || (m->kind != K::EscapedString && m->kind != K::Fraction);
    }
    // An explicit JSON null counts as absent, just as present() treats it in a tree.
    bool present() const { return m && m->kind != BarrageFlatReader::Kind::Null; }
    bool isString() const { return m && m->kind == BarrageFlatReader::Kind::String; }
    std::string_view text() const { return isString() && m->value != "null" ? m->value : std::string_view(); }
    bool hasText() const {
        using K = BarrageFlatReader::Kind;
        if (!m) return false;
        if (isString()) return !text().empty();
        return m->kind == K::Integer || m->kind == K::True || m->kind == K::False;
    }
    // Has to give the same number as integerOf on the built tree, or a line would be handled
    // differently depending on the path it took. A string is therefore wrapped in a Json::Value
    // and sent through KXSafe; False, Null and an object fall to the default, 0.
    int64_t integer() const {
        using K = BarrageFlatReader::Kind;
        if (!m) return 0;
        switch (m->kind) {
        case K::Integer: return BarrageFlatReader::integer(*m);
        case K::True: return 1;
        case K::String: return KXSafe::integerOf(Json::Value(m->value.data(), m->value.data() + m->value.size()));
        default: return 0;
        }
    }
    // Mirrors appendText: strings as they lie, integers and booleans in KXSafe's spelling, and
    // nothing for the other kinds.
    void appendTo(std::string& out) const {
        using K = BarrageFlatReader::Kind;
        if (isString()) out += text();
        else if (m && m->kind == K::Integer) out += KXSafe::stringOf(Json::Value(Json::Int64(integer())));
        else if (m && (m->kind == K::True || m->kind == K::False)) out += KXSafe::stringOf(Json::Value(m->kind == K::True));
    }
};

// The members of a gift's data a line reads, in the order composeGift names them.
constexpr size_t kGiftFieldCount = 9;
// Position is what links a name to its meaning: composeGift's enum numbers them from Type = 0 to
// AnchorName = 8. A name inserted or moved here needs the same change there, or fields are
// silently mixed up.
constexpr std::array<std::string_view, kGiftFieldCount> kGiftFields{
    "type", "roomid", "id", "uid", "nickname", "count", "classifier", "name", "anchorname"};

// Fields read from a tree (null: absent), with the KXSafe readings.
template <size_t N>
struct TreeFields {
    // Pointers into the packet's tree, in the order of the names given to pick(). The tree must
    // stay unchanged while these fields are in use.
    std::array<const Json::Value*, N> at;
    // The leading :: reaches the free function; the plain name would find this member, which takes
    // an index.
    bool present(size_t k) const { return ::present(at[k]); }
    int64_t integer(size_t k) const { return integerOf(at[k]); }
    void append(std::string& out, size_t k) const { appendText(out, at[k]); }
    void appendCount(std::string& out, size_t k) const { ::appendCount(out, at[k]); }
};

// The same fields read from the text check's members, each settled (see FlatValue).
template <size_t N>
struct FlatFields {
    // Must start out null, since pickFlat writes just the entries whose names it finds.
    std::array<const BarrageFlatReader::Member*, N> at;
    bool present(size_t k) const { return FlatValue(at[k]).present(); }
    int64_t integer(size_t k) const { return FlatValue(at[k]).integer(); }
    void append(std::string& out, size_t k) const { FlatValue(at[k]).appendTo(out); }
    void appendCount(std::string& out, size_t k) const {
        const FlatValue v(at[k]);
        if (!v.present()) return;
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, v.integer()).ptr;
        out.append(digits, end);
    }
    // One field that cannot be read from text sends the whole gift to its tree, so a line is never
    // composed half from each.
    bool settled() const {
        for (const BarrageFlatReader::Member* m : at)
            if (!FlatValue(m).settled) return false;
        return true;
    }
};

// Finds names' members in one walk (the last of a repeated key counts, as in the tree).
template <size_t N>
void pickFlat(const BarrageFlatReader::Member* members, size_t count, const std::array<std::string_view, N>& names,
              std::array<const BarrageFlatReader::Member*, N>& at) {
    // Walks to the end even when every name has been found, because a repeated key may still
    // follow and must overwrite the earlier one.
    for (size_t i = 0; i < count; ++i)
        for (size_t k = 0; k < N; ++k)
            if (names[k] == members[i].key) {
                at[k] = &members[i];
                break;
            }
}

// Gives the fallback both for a missing classifier and for one whose text is empty.
std::string classifierOr(const Json::Value& data, const std::string& fallback) {
    std::string classifier = KXSafe::stringFor(data, "classifier");
    return classifier.empty() ? fallback : classifier;
}

// The text a delegate call is given, in the client's kept storage unless that is in use
// further up the stack (a delegate whose call leads to another line).
class LineText {
public:
    // The first instance on the stack sets the busy flag and writes into the kept string. One made
    // while that is still alive, say when a delegate's call leads to another line, finds the flag
    // set and uses local_, so the text the outer delegate is still reading is not overwritten.
    LineText(std::string& kept, bool& busy) : busy_(busy), owner_(!busy) {
        if (!owner_) return;
        busy_ = true;
        text_ = &kept;
        text_->clear();
    }
    // The flag is cleared by the instance that set it; an inner one leaves it alone, as the outer
    // text is still in use.
    ~LineText() {
        if (!owner_) return;
        busy_ = false;
        // One huge line does not pin its storage.
        if (text_->capacity() > kMaxKept) std::string().swap(*text_);
    }
    // A copy would clear the flag a second time, and its text_ could point into the other object's
    // local_.
    LineText(const LineText&) = delete;
    LineText& operator=(const LineText&) = delete;
    std::string& text() { return *text_; }

private:
    static constexpr size_t kMaxKept = 4096;
    bool& busy_;
    const bool owner_;
    std::string local_;
    std::string* text_ = &local_;
};

// The search resumes after the inserted text, so a replacement is not itself replaced: "&amp;amp;"
// with "&amp;" turned into "&" gives "&amp;". The pattern must not be empty, as an empty one
// matches at every position and the loop would not end.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Section of a route code in the route table: the code without its last digit.
int64_t cdnIndexWithCdn(const std::string& cdn) {
    // "123" gives 12. A code of one character has nothing left once its last digit is cut and
    // reads as section 0, as does an empty one.
    if (cdn.size() < 2) return 0;
    return KXSafe::integerOf(Json::Value(cdn.substr(0, cdn.size() - 1)));
}

}  // namespace

// Held by a shared_ptr although it lives as long as the process: weak_from_this and
// shared_from_this, used for the timers and the socket's delegate, work only on an object a
// shared_ptr owns.
BarrageTool& BarrageTool::sharedBarrageTool() {
    static std::shared_ptr<BarrageTool> instance = std::make_shared<BarrageTool>();
    return *instance;
}

BarrageTool::BarrageTool() = default;

BarrageTool::~BarrageTool() {
    if (heartTimer) heartTimer->invalidate();
    if (dispatchTimer) dispatchTimer->invalidate();
    if (socketClient) socketClient->disconnect();
}

// Applies to every client in the process. An empty function is allowed and removes the provider;
// the login then carries an empty nickname.
void BarrageTool::setNicknameProvider(std::function<std::string()> provider) {
    std::lock_guard<std::mutex> lock(hooks().mutex);
    hooks().nickname = std::move(provider);
}

void BarrageTool::setEmojiCodeProvider(std::function<int64_t(const std::string&)> provider) {
    std::lock_guard<std::mutex> lock(hooks().mutex);
    hooks().emojiCode = std::move(provider);
}

// Seconds, from one clock for the silence check, the pacing and the video stamps, so their
// differences make sense. When the main run loop is on a manual clock, 2500 ms reads as
// kManualClockOrigin + 2.5; otherwise it is the system clock's time since the epoch.
double BarrageTool::now() {
    base::RunLoop& loop = base::RunLoop::main();
    if (loop.manualClock()) return kManualClockOrigin + double(loop.nowMs()) / 1000.0;
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// ---------------------------------------------------------------- state

void BarrageTool::notifyState() {
    if (auto d = barrageDelegate.lock()) d->connectionStatusChanged(connectState);
}

// The field is set before the delegate is told, so a delegate that reads the state back sees the
// new one.
void BarrageTool::setState(int64_t state) {
    connectState = state;
    notifyState();
}

// Zero when there is no list, which makes connectIMServer return without trying.
int64_t BarrageTool::serverCount() const {
    return serversArray.isArray() ? int64_t(serversArray.size()) : 0;
}

// Keeps the number parsed from an id together with the text it came from. Comparing the text on
// each call is what notices a change, so code that assigns userRoomId or userUid has no cache to
// clear. roomid and viewer checks run for every gift, hence the saving.
int64_t BarrageTool::cachedNumber(const std::string& text, std::string& seen, int64_t& value) const {
    // seen starts empty with value 0, which is what an empty text reads as.
    if (text != seen) {
        value = KXSafe::integerOf(Json::Value(text));
        seen = text;
    }
    return value;
}

int64_t BarrageTool::currentRoom() const {
    return cachedNumber(userRoomId, roomText_, roomNumber_);
}

int64_t BarrageTool::viewer() const {
    return cachedNumber(userUid, viewerText_, viewerNumber_);
}

// Without a provider the mask is 0, and the callers' AND with girlEmoPermission then stays 0 as
// well.
int64_t BarrageTool::emojiMask(const std::string& text) const {
    auto provider = hook(&Hooks::emojiCode);
    return provider ? provider(text) : 0;
}

// ---------------------------------------------------------------- room lifecycle

void BarrageTool::loadBarrageServerInfo(const std::string& uid, const std::string& nickName, const std::string& roomId,
                                        const Json::Value& servers) {
    anchorUid = uid;
    anchorNickName = nickName;
    userRoomId = roomId;
    // Anything but an array becomes null, so the rest of the class can count on serversArray being
    // an array or nothing.
    serversArray = servers.isArray() ? servers : Json::Value();
    if (serversArray.isArray()) socketConnectNum = 0;
}

void BarrageTool::loadChatRoomInfo(const std::string& uid, std::function<void(bool)> callback) {
    anchorUid = uid;
    // The request holds the client weakly: a reply that arrives after it is gone touches nothing
    // of it.
    std::weak_ptr<BarrageTool> weak = weak_from_this();
    LiveTool::loadChatMsgWithAnchorId(
        uid,
        [weak, callback](const Json::Value& reply) {
            auto self = weak.lock();
            if (!self) return;
            Json::Value data = KXSafe::dictFor(reply, "data");
            self->userGid = data.get("gid", Json::Value());
            self->userUid = KXSafe::stringFor(data, "uid");
            self->userSid = data.get("sid", Json::Value());
            self->isFollowed = KXSafe::boolFor(data, "isFollow");
            self->userTimeStamp = int32_t(KXSafe::integerFor(data, "timestamp"));
            self->userRoomData = data.get("roomdata", Json::Value());
            // Runs before the connect below, so a server list loaded from inside the callback is
            // already the one connectIMServer reads.
            if (callback) callback(true);
            self->connectIMServer();
        },
        [callback](const Json::Value&) {
            if (callback) callback(false);
        },
        [callback](const NetError&) {
            if (callback) callback(false);
        });
}

void BarrageTool::connectIMServer() {
    int64_t count = serverCount();
    // Starting is allowed only from StateClosed, so a second call during an attempt or on a live
    // connection does nothing. The index test also covers an empty list, where 0 >= 0.
    if (ipConnectIndex >= count || connectState != StateClosed) return;
    connectState = StateConnecting;

    const Json::Value& server = serversArray[Json::ArrayIndex(ipConnectIndex)];
    std::string host = KXSafe::stringFor(server, "ip");
    auto port = uint16_t(KXSafe::integerFor(server, "port"));
    chatRoomID = KXSafe::stringFor(server, "chatroom_id");
    // Moves on before the outcome is known, so the next attempt takes the next server whatever
    // happens to this one. With three servers the attempts use 0, 1, 2, then 0 again.
    ipConnectIndex += 1;
    if (ipConnectIndex >= count) ipConnectIndex = 0;

    bool started = true;
    if (!socketClient || !socketClient->isConnected()) {
        socketClient = io::TcpSocket::create(std::static_pointer_cast<io::TcpSocketDelegate>(shared_from_this()));
        started = socketClient->connect(host, port, kConnectTimeoutSeconds);
    }
    // Told after the socket exists, not when connectState was set, so a delegate that acts on the
    // news finds socketClient in place.
    notifyState();
    // A request refused at once counts as a failed attempt, like a time-out, instead of
    // leaving the client "connecting" for good.
    if (!started) connectFailed();
}

// Plays the two disconnect callbacks for a socket that could not even start. They are posted
// instead of called here because socketDidDisconnect may reconnect at once: with servers that
// refuse immediately, connectIMServer would otherwise nest inside itself.
void BarrageTool::connectFailed() {
    std::weak_ptr<BarrageTool> weak = weak_from_this();
    std::weak_ptr<io::TcpSocket> failed = socketClient;
    base::dispatchMain([weak, failed] {
        auto self = weak.lock();
        auto socket = failed.lock();
        // By the time this runs, the client may have closed that socket or moved to another one,
        // and the failure is then no longer its concern. The strong reference also keeps the
        // socket alive while the second callback replaces socketClient.
        if (!self || !socket || socket != self->socketClient) return;
        self->socketWillDisconnect(*socket, io::NetError::make(io::NetError::Kind::Connect, 0, "connect refused"));
        self->socketDidDisconnect(*socket);
    });
}

void BarrageTool::closeSocket() {
    // The state has to be closed before any reconnect, as connectIMServer refuses to start from
    // another state.
    setState(StateClosed);
    if (heartTimer) heartTimer->invalidate();
    heartTimer.reset();
    // The member is emptied first, and the delegate removed before disconnect(), so the close
    // asked for here does not come back as socketDidDisconnect and start a reconnect.
    if (auto socket = std::move(socketClient)) {
        socketClient.reset();
        socket->setDelegate({});
        socket->disconnect();
    }
    // The old socket's read will not be reported any more; left set, the flag would make readNext
    // believe a read is still outstanding.
    readPending_ = false;
}

// Forgets the room and its retry history but leaves the socket as it is: closing it is a separate
// call to closeSocket.
void BarrageTool::resetBarrageData() {
    anchorUid.clear();
    userRoomId.clear();
    serversArray = Json::Value();
    ipConnectIndex = 0;
    socketConnectNum = 0;
    retryPending_ = false;
    loginFailures_ = 0;
    // A delayed login retry compares this number with the one it captured, so a retry scheduled
    // for the old room does nothing in the new one.
    ++retryGeneration_;
}

// Takes the next server in the list, since connectIMServer has already advanced its index.
// Clearing lastRecMsgTime keeps the silence before this point from being held against the new
// connection.
void BarrageTool::retryConnectIMServer() {
    lastRecMsgTime = 0;
    closeSocket();
    connectIMServer();
}

// Doubles the base wait once per earlier failure: kLoginRetrySeconds after none, four times that
// after two, up to kMaxLoginRetrySeconds. The loop stops once the cap is reached, so a long run of
// failures neither overflows nor costs time.
double BarrageTool::nextLoginRetrySeconds() const {
    double wait = kLoginRetrySeconds;
    for (int i = 0; i < loginFailures_ && wait < kMaxLoginRetrySeconds; ++i) wait *= 2;
    return std::min(wait, kMaxLoginRetrySeconds);
}

void BarrageTool::loginChatServFailed() {
    // A burst of refusals or error packets is one failure: each retry of its own would tear
    // down the connection the one before it made.
    if (retryPending_) return;
    retryPending_ = true;
    // Taken before the count goes up, so the first failure waits the base time, not twice that.
    const double wait = nextLoginRetrySeconds();
    ++loginFailures_;
    std::weak_ptr<BarrageTool> weak = weak_from_this();
    const uint64_t generation = retryGeneration_;
    base::dispatchAfter(wait, [weak, generation] {
        auto self = weak.lock();
        if (!self || self->retryGeneration_ != generation) return;
        self->retryPending_ = false;
        // An empty anchor uid means there is no room to return to, so the retry ends here.
        if (self->anchorUid.empty()) return;
        self->closeSocket();
        self->retryConnectIMServer();
    });
}

// Base64 of the MD5 over uid, gid, salt and timestamp joined in that order with no separator: uid
// "12", gid 34, salt "S" and timestamp 56 are hashed as "1234S56". The login packet carries the
// same uid, gid and timestamp, so a change to one must reach both.
std::string BarrageTool::loginSignature() const {
    std::string salt = KXAppConfig::shared().chatLoginSalt();
    std::string text = userUid + KXSafe::stringOf(userGid) + salt + std::to_string(userTimeStamp);
    return CommonFunc::base64Encode(CommonFunc::md5Hash(text));
}

Json::Value BarrageTool::loginPacket() {
    auto nickname = hook(&Hooks::nickname);
    // Asked for anew at each login and kept, because later gift echoes and local lines show it.
    // The login response may replace it with the server's version.
    userNickName = nickname ? nickname() : "";
    Json::Value p;
    p["cmdid"] = "loginreq";
    p["roomid"] = Json::Int64(currentRoom());
    p["model"] = DeviceTool::deviceModel();
    p["os"] = DeviceTool::systemVersion();
    p["chatroomid"] = Json::Int64(KXSafe::integerOf(Json::Value(chatRoomID)));
    p["uid"] = Json::Int64(viewer());
    p["gid"] = Json::Int64(KXSafe::integerOf(userGid));
    // Sent as text, unlike the room, user and group ids above, which go out as integers even where
    // they are held as strings.
    std::string sid = KXSafe::stringOf(userSid);
    p["sid"] = sid;
    p["nickname"] = userNickName;
    p["t"] = 0;
    p["r"] = 0;
    p["imei"] = ui::Device::current().identifierForVendor();
    p["timestamp"] = userTimeStamp;
    p["device"] = 1;
    p["fhost"] = "ipad";
    p["ver"] = 11;
    p["ssid"] = loginSignature();
    // Left out altogether when the room reply had none, instead of being sent as null.
    if (!userRoomData.isNull()) p["roomdata"] = userRoomData;
    return p;
}

void BarrageTool::sendLoginCommand() {
    sendJson(loginPacket());
}

void BarrageTool::sendHeartBeat() {
    if (!socketClient || !socketClient->isConnected()) return;
    // Zero means nothing has been received on this connection yet, so silence is measured from the
    // first command on. Once it lasts kSilenceSeconds the connection is taken for dead and
    // replaced, and no heartbeat is sent on it.
    if (lastRecMsgTime > 0 && now() - lastRecMsgTime >= kSilenceSeconds) {
        retryConnectIMServer();
        return;
    }
    writeBytes(BarragePacket::heartbeat().encode());
    readNext();
}

// ---------------------------------------------------------------- framing

void BarrageTool::writeBytes(const std::vector<uint8_t>& bytes) {
    // Checks for a socket but not for a connection; both callers have already tested
    // isConnected().
    if (socketClient) socketClient->write(bytes.data(), bytes.size());
}

void BarrageTool::readNext() {
    // One read is kept outstanding: a chunk that completes no packet must still lead to
    // the next read, or a split packet would wait for the next send.
    if (!socketClient || !socketClient->isConnected() || readPending_) return;
    // Set before the call, so that a read completing inside readData() would have its flag cleared
    // afterwards, not set again and left standing.
    readPending_ = true;
    socketClient->readData();
}

void BarrageTool::sendJson(const Json::Value& object) {
    // Nothing is queued for later: a command issued while disconnected is dropped, as is one
    // jsonPacket cannot encode.
    if (!socketClient || !socketClient->isConnected()) return;
    auto packet = BarragePacket::jsonPacket(object);
    if (!packet) return;
    writeBytes(packet->encode());
    readNext();
}

void BarrageTool::receiveBytes(const uint8_t* data, size_t size) {
    // chunkTime_ has three states: -1 inside a chunk whose clock has not been read, a positive
    // reading once the first command took it, and 0 outside a chunk.
    chunkTime_ = -1;
    reader_.receive(
        data, size, [this](Json::Value& object) { handleCommand(object, &object); },
        [this](const BarrageFlatReader::Object& object) { return handleFlatCommand(object); });
    // Back to 0, so packets handed in through parsePacketData read the clock for themselves.
    chunkTime_ = 0;
}

void BarrageTool::parsePacketDataArray(const Json::Value& packets) {
    if (!packets.isArray()) return;
    for (const auto& packet : packets)
        if (packet.isObject()) parsePacketData(packet);
}

// ---------------------------------------------------------------- socket callbacks

void BarrageTool::socketDidConnect(io::TcpSocket& socket, const std::string&, int) {
    // The socket callbacks all begin with this test: a socket that has been replaced may still
    // report, and must not disturb its successor.
    if (&socket != socketClient.get()) return;
    // Bytes left over from an earlier connection are no part of this stream.
    reader_.discardPending();
    readPending_ = false;
    // Reaching a server ends the run of connection failures. loginFailures_ is deliberately a
    // separate count: a server that accepts the connection but refuses the login still gets longer
    // and longer waits.
    socketConnectNum = 0;
    lastRecMsgTime = 0;
    setState(StateConnected);
    sendLoginCommand();
    if (heartTimer) heartTimer->invalidate();
    std::weak_ptr<BarrageTool> weak = weak_from_this();
    heartTimer = base::Timer::scheduled(kHeartbeatSeconds, true, [weak](base::Timer&) {
        if (auto self = weak.lock()) self->sendHeartBeat();
    });
}

void BarrageTool::socketDidRead(io::TcpSocket& socket, const std::string& bytes) {
    if (&socket != socketClient.get()) return;
    // Cleared before the chunk is handled, because noteReceived asks for the next read from inside
    // it and would otherwise be turned away.
    readPending_ = false;
    // A command in the chunk may close the connection and drop socketClient. This reference keeps
    // the calling socket alive until its callback has returned.
    auto keep = socketClient;
    receiveBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    readNext();
}

// Just counts the failure; socketDidDisconnect, which follows, compares the count with the number
// of servers. The order of the two matters.
void BarrageTool::socketWillDisconnect(io::TcpSocket& socket, const io::NetError&) {
    if (&socket != socketClient.get()) return;
    socketConnectNum += 1;
}

void BarrageTool::socketDidDisconnect(io::TcpSocket& socket) {
    if (&socket != socketClient.get()) return;
    auto keep = socketClient;
    readPending_ = false;
    int64_t count = serverCount();
    // With three servers, the third failure in a row raises the alert and stops. The count > 0
    // test keeps an empty list, where 0 >= 0, from raising it.
    if (socketConnectNum >= count && count > 0) {
        ui::AlertView::create("连接聊天服失败", "", "确定")->show();
        closeSocket();
        return;
    }
    lastRecMsgTime = 0;
    // Relies on the state values lying in order from StateConnecting to StateLoggedIn. A closed
    // client is outside that range and stays closed.
    if (socketClient && connectState >= StateConnecting && connectState <= StateLoggedIn) retryConnectIMServer();
    notifyState();
}

// ---------------------------------------------------------------- commands received

void BarrageTool::parsePacketData(const Json::Value& packet) {
    // No owned tree here: the packet belongs to the caller, so a chat line copies it instead of
    // taking it.
    handleCommand(packet, nullptr);
}

// The tree path for all commands. When owned is not null it is the same object as packet, and a
// chat line may swap it out; the other branches only read.
void BarrageTool::handleCommand(const Json::Value& packet, Json::Value* owned) {
    if (!packet.isObject()) return;
    // A number or "null" names no command, as the text KXSafe would give for it.
    const std::string_view cmdid = stringView(member(packet, "cmdid"));
    auto delegate = barrageDelegate.lock();

    if (cmdid == "error") {
        // Three outcomes: 59 closes the connection with no retry, 62 and 63 leave it as it is, and
        // other codes schedule a login retry. The delegate hears of the code after that, in
        // whichever case.
        int64_t code = KXSafe::integerFor(packet, "code");
        if (code == 59) {
            closeSocket();
        } else if (code != 62 && code != 63) {
            loginChatServFailed();
        }
        if (delegate) delegate->didRecivedErrorCode(KXSafe::stringFor(packet, "code"));
        return;  // no bookkeeping and no read for an error
    }

    if (cmdid == "loginresp") {
        // The result must be there and read as 0; a response without one counts as a refused
        // login.
        if (present(packet, "result") && KXSafe::integerFor(packet, "result") == 0) {
            handleLoginResponse(packet);
        } else {
            loginChatServFailed();
        }
    } else if (cmdid == "getuc") {
        if (delegate) delegate->didRecivedCntChange(KXSafe::integerFor(packet, "count"));
    } else if (cmdid == "chatmessage") {
        // Afterwards packet may hold another value, and cmdid, a view into it, may dangle. Nothing
        // below this branch reads either.
        handleChatMessage(packet, owned);
    } else if (cmdid == "Gift.Use") {
        handleGift(packet);
    } else if (cmdid == "live") {
        if (delegate) delegate->didRecivedLiveStatusChangedNotify(packet);
    } else if (cmdid == "s.level") {
        // These values are kept to fill in the viewer's own lines in sendMsgToLocal; no delegate
        // is told of them.
        if (present(packet, "data")) {
            const Json::Value& data = packet["data"];
            userPos = KXSafe::integerFor(data, "pos");
            userLevel = KXSafe::integerFor(data, "slevel");
            userSType = KXSafe::integerFor(data, "stype");
        }
    } else if (cmdid == "Level.Fans") {
        if (present(packet, "level")) {
            userFansLevel = KXSafe::stringFor(packet, "level");
            userShowFansMedal = KXSafe::integerFor(packet, "show");
        }
    } else if (cmdid == "notefanslevel" || cmdid == "notevlevel") {
        if (present(packet, "data") && delegate) {
            std::string name = KXSafe::stringFor(packet["data"], cmdid == "notefanslevel" ? "fansname" : "vname");
            delegate->didRecivedWelcome(packet, "欢迎" + name + "进入直播间");
        }
    } else if (cmdid == "firebro") {
        handleFirework(packet);
    } else if (cmdid == "usefire" || cmdid == "Level.FwGet" || cmdid == "Level.FwList") {
        if (delegate) delegate->didRecivedFirework(packet);
    } else if (cmdid == "blockusernotify") {
        if (delegate) delegate->didRecivedBlockUserNotify(packet);
    } else if (cmdid == "sysmsg") {
        // Tested before the text is made, so an empty notice neither reaches the delegate nor
        // occupies the kept string.
        if (delegate && hasText(packet, "content")) {
            LineText line(lineText_, lineTextBusy_);
            appendText(line.text(), member(packet, "content"));
            delegate->didRecivedBarrageMessage(packet, line.text());
        }
    } else if (cmdid == "notetips") {
        if (delegate) delegate->didRecivedTips(packet);
    } else if (cmdid == "tvronlinetm") {
        if (auto tvr = tvrBarrageDelegate.lock()) tvr->didRecievedTavernicaGiftState(packet);
    } else if (cmdid == "tvrontime") {
        if (auto tvr = tvrBarrageDelegate.lock()) tvr->didRecievedTavernicaGiftInfo(packet);
    } else if (cmdid == "tvrget") {
        if (auto tvr = tvrBarrageDelegate.lock()) tvr->didRecievedTvrGetPresentResult(packet);
    }
    // "cooldown" and unknown commands: only the bookkeeping below.
    noteReceived();
}

// Marks the connection as alive for sendHeartBeat's silence check and keeps a read going. In a
// chunk of ten commands the first stores now() in chunkTime_ and the other nine reuse it.
void BarrageTool::noteReceived() {
    // One clock reading serves all the commands of a chunk.
    if (chunkTime_ == 0) lastRecMsgTime = now();
    else lastRecMsgTime = chunkTime_ < 0 ? (chunkTime_ = now()) : chunkTime_;
    readNext();
}

void BarrageTool::handleLoginResponse(const Json::Value& packet) {
    connectState = StateLoggedIn;
    // A completed login ends the growing waits, so the next refusal starts again from the base
    // time.
    loginFailures_ = 0;
    const Json::Value& data = packet["data"];
    // The viewer's details are in the first element of the array. A response without them still
    // counts as logged in; the earlier values then stay.
    if (data.isArray() && !data.empty() && data[0].isObject()) {
        const Json::Value& first = data[0];
        if (present(first, "permission")) userFansPermission = KXSafe::integerFor(first, "permission");
        girlEmoPermission = CommonFunc::getGirlCodeByEmot(KXSafe::stringFor(first, "emot"));
        // Overrides the name from the provider, but only if the server sent one.
        if (present(first, "nickname")) userNickName = KXSafe::stringFor(first, "nickname");
        userVLevel = KXSafe::integerFor(first, "vlevel");
    }
    notifyState();
    if (auto d = barrageDelegate.lock()) d->didLoginBarrageServer(packet);
}

ui::Color BarrageTool::chatLineColor(const Json::Value& packet) {
    return lineColor(integerOf(member(packet, "usexuanzi")), integerOf(member(packet, "permission")),
                     integerOf(member(packet, "intotallist")), integerOf(member(packet, "inweeklist")));
}

void BarrageTool::handleChatMessage(const Json::Value& packet, Json::Value* owned) {
    // Indexes into the array pick() returns, so the order here and that of the nine names below
    // must stay the same.
    enum { Permission, ToId, Content, Dp, FromUid, UseXuanzi, InTotalList, InWeeklist, Time };
    const auto at = pick<9>(packet, {"permission", "toid", "content", "dp", "fromuid", "usexuanzi", "intotallist",
                                     "inweeklist", "time"});
    // A notice to one viewer only from the room's staff (room administrators 10 and 20, the
    // anchor 30, super administrators 40); from anyone else it is an ordinary line.
    const int64_t permission = integerOf(at[Permission]);
    const bool staff = permission == 10 || permission == 20 || permission == 30 || permission == 40;
    // Permission 20 with toid 5 is a notice and bypasses the queue; permission 50 with toid 5, or
    // permission 20 with toid 0, goes on as an ordinary line.
    if (staff && integerOf(at[ToId]) > 0) {
        if (auto d = barrageDelegate.lock()) d->didRecivedNotice(packet, KXSafe::stringFor(packet, "content"));
        return;
    }
    if (!hasText(at[Content])) return;
    // 29 still passes and 30 does not; a line without dp passes.
    if (present(at[Dp]) && integerOf(at[Dp]) > 29) return;
    if (!present(at[FromUid])) return;

    // The tree, which the line keeps (its text copy is counted once it is made).
    const size_t tree = BarragePool::treeBytes(packet);
    // Room is made before a slot is taken, by dropping the oldest lines. It fails only for a tree
    // larger than the whole budget, and then the queue is untouched.
    if (!barragePool.makeRoom(tree)) {
        dropOversizeLine(tree);
        return;
    }
    // A full pool's oldest line is dropped; its storage carries the new one, and its tree goes
    // back to the reader for the next packet to be read into.
    KXChatMessage& message = barragePool.pushSlot();
    message.textColor = lineColor(integerOf(at[UseXuanzi]), permission, integerOf(at[InTotalList]),
                                  integerOf(at[InWeeklist]));
    // The stamp comes in milliseconds and is kept in seconds: 1500 becomes 1.5. Zero stands for no
    // stamp, which mayDeliver lets through without waiting.
    message.recvTime = hasText(at[Time]) ? double(integerOf(at[Time])) / 1000.0 : 0;
    // Cleared, not replaced, so a reused slot keeps its buffer. Every field has to be set here,
    // because the slot may still hold the previous line's values.
    message.text.clear();
    appendText(message.text, at[Content]);
    // A reused slot may have carried a line kept as packet text. This one is kept as a tree, so
    // the old text must go.
    message.source.clear();
    // Last: taking the packet empties what the reads above looked at.
    if (owned)
        message.dict.swap(*owned);
    else
        message.dict = packet;
    // Now the real size counts, with the text copy added to the tree. Older lines may go to make
    // up for it, or this line itself if it alone exceeds the budget.
    if (!barragePool.settleBack()) dropOversizeLine(tree);
}

// Only writes the log entry; the pool has already refused or removed the line. The size is the
// caller's figure: the tree's estimate, the packet's text or the message's text.
void BarrageTool::dropOversizeLine(size_t bytes) {
    base::logf(base::LogLevel::Warning, "chat: a line of %zu bytes is over the line queue's %zu-byte budget; dropped",
               bytes, barragePool.budgetBytes());
}

// Returning true means the object is finished with; false has the reader build its tree and pass
// it to handleCommand. False must therefore be returned before anything is queued, delivered or
// noted, or the same command would take effect twice.
bool BarrageTool::handleFlatCommand(const BarrageFlatReader::Object& object) {
    if (!object.members) return false;
    // One walk over the members finds all a line reads (the last of a repeated key counts).
    enum { Cmdid, Permission, ToId, Content, Dp, FromUid, UseXuanzi, InTotalList, InWeeklist, Time, Data, Count };
    static constexpr std::array<std::string_view, Count> names{"cmdid",     "permission",  "toid",       "content",
                                                               "dp",        "fromuid",     "usexuanzi",  "intotallist",
                                                               "inweeklist", "time",       "data"};
    std::array<const BarrageFlatReader::Member*, Count> at{};
    for (size_t i = 0; i < object.count; ++i) {
        const BarrageFlatReader::Member& m = object.members[i];
        // By length first: most keys are then told apart without a comparison.
        auto is = [&](size_t k) {
            // Called for its side effect: a match stores the member, and a later one with the same
            // key overwrites it.
            if (names[k] != m.key) return false;
            at[k] = &m;
            return true;
        };
        // Each name must be tested under its own length. A name added to the table also needs its
        // case here, or it would always look absent.
        switch (m.key.size()) {
        case 2: is(Dp); break;
        case 4: is(ToId) || is(Time) || is(Data); break;
        case 5: is(Cmdid); break;
        case 7: is(Content) || is(FromUid); break;
        case 9: is(UseXuanzi); break;
        case 10: is(Permission) || is(InWeeklist); break;
        case 11: is(InTotalList); break;
        default: break;
        }
    }
    const auto* cmdid = at[Cmdid];
    // A cmdid written with escapes is a different kind and goes to the tree, where it is compared
    // unescaped.
    if (!cmdid || cmdid->kind != BarrageFlatReader::Kind::String) return false;
    if (cmdid->value != "chatmessage") return handleFlatDelegateCommand(object, cmdid->value, at[Content], at[Data]);
    const FlatValue permissionAt(at[Permission]), toId(at[ToId]), content(at[Content]), dp(at[Dp]),
        fromUid(at[FromUid]), useXuanzi(at[UseXuanzi]), inTotalList(at[InTotalList]), inWeeklist(at[InWeeklist]),
        time(at[Time]);
    for (const FlatValue* v : {&permissionAt, &toId, &content, &dp, &fromUid, &useXuanzi, &inTotalList, &inWeeklist, &time})
        if (!v->settled) return false;
    // The same rules as handleChatMessage; a notice goes to the delegate with its tree.
    const int64_t permission = permissionAt.integer();
    const bool staff = permission == 10 || permission == 20 || permission == 30 || permission == 40;
    // Declined here, so the notice is built as a tree and delivered by handleChatMessage.
    if (staff && toId.integer() > 0) return false;
    if (content.hasText() && !(dp.present() && dp.integer() > 29) && fromUid.present()) {
        // The packet's text and the line's, which is never longer.
        if (!barragePool.makeRoom(object.text.size() + content.m->value.size())) {
            dropOversizeLine(object.text.size());
            // A dropped line is still proof that the server is alive, so it is noted like any
            // other.
            noteReceived();
            return true;
        }
        // Filled where it lies in the queue: a full queue gives its oldest line's slot.
        KXChatMessage& message = barragePool.pushSlot();
        if (!message.dict.isNull()) message.dict = Json::Value();  // a tree line's, of no use here
        message.textColor = lineColor(useXuanzi.integer(), permission, inTotalList.integer(), inWeeklist.integer());
        message.recvTime = time.hasText() ? double(time.integer()) / 1000.0 : 0;
        // As in handleChatMessage, the slot's old text goes but its buffer stays for this line.
        message.text.clear();
        content.appendTo(message.text);
        // The packet stays text until the line leaves the queue.
        message.source.assign(object.text);
        if (!barragePool.settleBack()) dropOversizeLine(object.text.size());
    }
    // Also reached by a line the rules above turned away: it is not shown, yet it counts as
    // received and needs no tree.
    noteReceived();
    return true;
}

// Handles sysmsg and Gift.Use from text, building the tree only when a delegate will really be
// given it. Other commands return false. The return value means the same as in handleFlatCommand.
bool BarrageTool::handleFlatDelegateCommand(const BarrageFlatReader::Object& object, std::string_view cmdid,
                                            const BarrageFlatReader::Member* content,
                                            const BarrageFlatReader::Member* data) {
    // The same rules as handleCommand and handleGift.
    if (cmdid == "sysmsg") {
        const FlatValue text(content);
        if (!text.settled) return false;
        auto delegate = barrageDelegate.lock();
        if (delegate && text.hasText()) {
            Json::Value* packet = reader_.buildTree(object);
            // True although nothing was delivered: false would ask the reader for the very tree
            // that could not be built.
            if (!packet) return true;
            LineText line(lineText_, lineTextBusy_);
            text.appendTo(line.text());
            delegate->didRecivedBarrageMessage(*packet, line.text());
        }
        noteReceived();
        return true;
    }
    if (cmdid != "Gift.Use") return false;
    // A gift without data shows nothing, and handleGift returns at the same point. It is still
    // noted, without the cost of a tree.
    if (!FlatValue(data).present()) {
        noteReceived();
        return true;
    }
    // A data that is not the object whose members the text check listed: read from the tree.
    if (data->kind != BarrageFlatReader::Kind::Object || data != object.inner || !object.innerMembers) return false;
    FlatFields<kGiftFieldCount> fields{};
    pickFlat(object.innerMembers, object.innerCount, kGiftFields, fields.at);
    // Checked before any text is composed, so the tree path starts from a clean state.
    if (!fields.settled()) return false;
    LineText line(lineText_, lineTextBusy_);
    auto delegate = barrageDelegate.lock();
    // Composed from the text first. Gifts that turn out not to be shown, such as the viewer's own
    // coming back, then need no tree.
    const GiftCall call = composeGift(fields, delegate != nullptr, line.text());
    if (call != GiftCall::None) {
        Json::Value* packet = reader_.buildTree(object);
        if (!packet) return true;
        // The delegate is not null here: composeGift was told whether there is one and returns
        // None without it.
        if (call == GiftCall::Gift)
            delegate->didRecivedGift(*packet, line.text());
        else
            delegate->didRecivedBarrageMessage(*packet, line.text());
    }
    noteReceived();
    return true;
}

void BarrageTool::handleGift(const Json::Value& packet) {
    const Json::Value* found = member(packet, "data");
    if (!present(found)) return;
    const auto at = pick<kGiftFieldCount>(*found, kGiftFields);
    LineText line(lineText_, lineTextBusy_);
    auto delegate = barrageDelegate.lock();
    // Both calls below use delegate unchecked, as composeGift gives Gift or Message only when
    // haveDelegate is true.
    switch (composeGift(TreeFields<kGiftFieldCount>{at}, delegate != nullptr, line.text())) {
    case GiftCall::Gift: delegate->didRecivedGift(packet, line.text()); break;
    case GiftCall::Message: delegate->didRecivedBarrageMessage(packet, line.text()); break;
    case GiftCall::None: break;
    }
}

// The gift's line from its data's members, however they were read: which delegate call it
// makes (none: the line is not shown), its text in text.
template <class Fields>
BarrageTool::GiftCall BarrageTool::composeGift(const Fields& f, bool haveDelegate, std::string& text) {
    // The order of kGiftFields. Both TreeFields and FlatFields are indexed by these, which lets
    // one body serve the two paths.
    enum { Type, RoomId, Id, Uid, Nickname, Count, Classifier, Name, AnchorName };
    // A gift that states no type is treated as type 1.
    const int64_t type = f.present(Type) ? f.integer(Type) : 1;
    const bool thisRoom = f.integer(RoomId) == currentRoom();

    if (type == 1) {
        // Tested before the own-gift rule below, so a gift with id 6 is shown even when the viewer
        // sent it. In this room it makes a gift line; for another room it becomes a plain message
        // naming that room's anchor.
        if (f.integer(Id) == 6) {
            if (!haveDelegate) return GiftCall::None;
            f.append(text, Nickname);
            if (thisRoom) {
                text += "送给主播";
                f.appendCount(text, Count);
                f.append(text, Classifier);
                f.append(text, Name);
                return GiftCall::Gift;
            }
            text += "给";
            f.append(text, AnchorName);
            text += "装备了一把大宝剑";
            return GiftCall::Message;
        }
        // The viewer's own gift was echoed when it was sent.
        if (viewer() > 0 && f.integer(Uid) == viewer()) return GiftCall::None;
        if (!haveDelegate) return GiftCall::None;
        f.append(text, Nickname);
        text += "送给主播";
    } else if (type == 2 && thisRoom) {
        // Type 2 is shown for this room alone; from another room it falls to the last branch and
        // gives None.
        if (!haveDelegate) return GiftCall::None;
        f.append(text, Nickname);
        text += "通过聊天送";
    } else {
        return GiftCall::None;
    }
    // The common ending. Nickname "A", count 3, no classifier and name "花" in the type 1 branch
    // give "A送给主播3个花"; with no count member the number is simply left out.
    f.appendCount(text, Count);
    const size_t before = text.size();
    f.append(text, Classifier);
    // An unchanged length tells that the classifier added nothing, whether it was absent, empty or
    // the text "null".
    if (text.size() == before) text += "个";
    f.append(text, Name);
    return GiftCall::Gift;
}

void BarrageTool::handleFirework(const Json::Value& packet) {
    auto delegate = barrageDelegate.lock();
    if (!delegate) return;
    // A firework in this room goes out as an event with its packet; one in another room is only
    // announced, as a text line.
    if (KXSafe::integerFor(packet, "roomid") == currentRoom()) {
        delegate->didRecivedFirework(packet);
        return;
    }
    delegate->didRecivedBarrageMessage(packet, KXSafe::stringFor(packet, "name") + "在" +
                                                   KXSafe::stringFor(packet, "ownername") + "的直播间点燃了" +
                                                   KXFireworkTier::name(KXSafe::integerFor(packet, "pos")) + "烟花");
}

// ---------------------------------------------------------------- commands sent

std::string BarrageTool::htmlEntiyEncode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // One pass gives the same result as replacing "&" first and then the others.
    for (char c : text) {
        // Works byte by byte, which is fine for UTF-8: the bytes of a multi-byte character are all
        // 0x80 or above and pass through the default. "a<b" becomes "a&lt;b".
        switch (c) {
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string BarrageTool::htmlEntiyDecode(const std::string& text) {
    std::string out = replaceAll(text, "&amp;", "&");
    out = replaceAll(out, "&quot;", "\"");
    out = replaceAll(out, "&apos;", "'");
    out = replaceAll(out, "&lt;", "<");
    return replaceAll(out, "&gt;", ">");
}

void BarrageTool::sendMsgCommand(const std::string& text, bool isHots) {
    if (text.empty()) return;
    Json::Value p;
    p["cmdid"] = "chatmessage";
    p["toid"] = 0;
    Json::Value style;
    style["color"] = "black";
    // append() turns the still null style member into an array, so it is sent as a list with one
    // object.
    p["style"].append(style);
    p["extra"] = "Ipad";
    p["content"] = htmlEntiyEncode(text);
    if (isHots) {
        p["hot"] = 1;
    } else {
        // Keeps just the emoji bits the viewer is permitted: a text mask of 6 and a permission of
        // 3 leave 2, sent as "1#2;".
        int64_t mask = emojiMask(text) & girlEmoPermission;
        // Negative only when both masks have the sign bit set; it is then sent as 0.
        if (mask < 0) mask = 0;
        p["useemot"] = "1#" + std::to_string(mask) + ";";
    }
    sendJson(p);
}

void BarrageTool::sendNoticeCommand(const std::string& text, const Json::Value& toId) {
    Json::Value p;
    p["cmdid"] = "chatmessage";
    // Notices share the chatmessage command with ordinary lines; the recipient here, against 0 in
    // sendMsgCommand, is what sets them apart.
    p["toid"] = toId;
    Json::Value style;
    style["color"] = "black";
    p["style"].append(style);
    p["extra"] = "Ipad";
    p["content"] = htmlEntiyEncode(text);
    p["hot"] = 0;
    sendJson(p);
}

void BarrageTool::sendGiftCommand(const Json::Value& gift) {
    if (!gift.isObject() || gift.empty()) return;
    int64_t giftId = KXSafe::integerFor(gift, "gift");
    int64_t count = KXSafe::integerFor(gift, "count");
    // Both must be positive, which also turns away a gift whose id or count is missing.
    if (giftId <= 0 || count <= 0) return;

    std::string classifier = classifierOr(gift, "个");
    Json::Value data;
    data["level"] = userFansLevel.empty() ? "0" : userFansLevel;
    data["nickname"] = userNickName;
    data["classifier"] = classifier;
    data["id"] = gift["gift"];
    data["count"] = gift["count"];
    data["icon"] = KXSafe::stringFor(gift, "icon");
    data["mobileimg"] = KXSafe::stringFor(gift, "mobileimg");
    data["type"] = 1;
    // Shaped like the server's Gift.Use packet, so the delegate can show it the same way. It goes
    // straight to the delegate, and composeGift leaves out the server's copy by its uid.
    Json::Value echo;
    echo["cmdid"] = "Gift.Use";
    echo["data"] = data;
    if (auto d = barrageDelegate.lock())
        d->didRecivedGift(echo, userNickName + "通过聊天送" + std::to_string(count) + classifier +
                                    KXSafe::stringFor(gift, "name"));

    // The request names only the gift and how many; the display fields above stay in the echo.
    Json::Value p;
    p["cmdid"] = "Gift.Use";
    p["pid"] = Json::Int64(giftId);
    p["count"] = Json::Int64(count);
    sendJson(p);
}

void BarrageTool::sendUseFireCommand() {
    Json::Value p;
    p["cmdid"] = "usefire";
    sendJson(p);
}

void BarrageTool::sendCdnCommand(const std::string& cdn, int64_t quality) {
    Json::Value p;
    p["cmdid"] = "cdn";
    // The code without its last digit, so "123" is sent as 12.
    p["swline"] = Json::Int64(cdnIndexWithCdn(cdn));
    p["swrate"] = Json::Int64(quality);
    sendJson(p);
}

// Queues the viewer's own line without waiting for the server, in the form of a received chat
// packet filled from the values kept at login and from later level commands. The text is stored as
// typed, not entity encoded as in sendMsgCommand.
void BarrageTool::sendMsgToLocal(const std::string& text, bool) {
    Json::Value p;
    p["cmdid"] = "chatmessage";
    p["content"] = text;
    p["fromname"] = userNickName;
    p["level"] = userFansLevel.empty() ? "0" : userFansLevel;
    p["fromid"] = userGid;
    p["permission"] = Json::Int64(userFansPermission);
    p["fromuid"] = userUid;
    p["extra"] = "Ipad";
    p["pos"] = Json::Int64(userPos);
    p["slevel"] = Json::Int64(userLevel);
    p["stype"] = Json::Int64(userSType);
    p["vlevel"] = Json::Int64(userVLevel);
    p["showmedal"] = Json::Int64(userShowFansMedal);
    int64_t mask = emojiMask(text) & girlEmoPermission;
    p["useemot"] = "1#" + std::to_string(mask < 0 ? 0 : mask) + ";";
    if (!userRoomData.isNull()) p["roomdata"] = userRoomData;

    KXChatMessage message;
    message.dict = p;
    message.text = text;
    message.textColor = ui::Color::rgb(57, 89, 227);
    addBarrage(std::move(message));
}

// ---------------------------------------------------------------- pacing

void BarrageTool::startTimer() {
    barragePool.clear();
    maxPerSecend = 50;
    maxMsgDispatchOnce = 6;
    // Starts the measuring here, so the first dispatch does not count the time since an earlier
    // run as part of its one-second window.
    updateTime = now();
    std::weak_ptr<BarrageTool> weak = weak_from_this();
    dispatchTimer = base::Timer::scheduled(double(kDispatchInterval), true, [weak](base::Timer&) {
        if (auto self = weak.lock()) self->dispatchBarrage();
    });
    dispatchTimer->fire();
}

void BarrageTool::stopTimer() {
    if (dispatchTimer) dispatchTimer->invalidate();
    dispatchTimer.reset();
}

void BarrageTool::addBarrage(KXChatMessage message) {
    // Read before the move, since the message may be empty afterwards and the log would report the
    // wrong size.
    const size_t bytes = message.text.size();
    if (!barragePool.push_back(std::move(message))) dropOversizeLine(bytes);
}

bool BarrageTool::mayDeliver(double recvTime, double clock) {
    // Without a usable video clock, or without a stamp on the line, there is nothing to wait for.
    if (clock <= 0 || recvTime <= 0) return true;
    // The video has reached the line's moment. A line stamped 100 at clock 95 is held, provided
    // kMaxHoldAheadSeconds is at least 5.
    if (recvTime <= clock) return true;
    // A stamp far ahead of the video is not about it: holding it would stall the queue.
    return recvTime - clock > kMaxHoldAheadSeconds;
}

void BarrageTool::dispatchBarrage() {
    double t = now();
    updateInterval += t - updateTime;
    updateTime = t;
    // Each pass uses up an attempt, whether or not a line leaves, so one tick does a bounded
    // amount of work even with a long queue.
    for (int64_t attempt = 0; attempt < maxMsgDispatchOnce && !barragePool.empty(); ++attempt) {
        if (curPerSecend > maxPerSecend) break;
        const KXChatMessage& head = barragePool.front();
        // A held line stays at the head and the next attempt looks at it again, so later lines
        // cannot overtake it.
        if (!mayDeliver(head.recvTime, getCurrentTimeStamp())) continue;
        // Moved out and popped before the delegate is called, because the delegate may add lines
        // or clear the pool. The head reference is no longer valid after the pop.
        KXChatMessage line = std::move(barragePool.front());
        barragePool.pop_front();
        curPerSecend += 1;
        // With no delegate the line is dropped, though it has been counted towards the limit.
        if (auto d = barrageDelegate.lock()) d->didRecivedBarrage(line.packet(), line.text, line.textColor);
    }
    // The count restarts once more than a second has built up over the ticks, so the window is
    // measured in elapsed time, not in a number of ticks.
    if (updateInterval > 1.0) {
        updateInterval = 0;
        curPerSecend = 0;
    }
}

void BarrageTool::setBeganTimeStamp(double stamp) {
    double t = now();
    double d = stamp - t;
    // Accepts a stamp from 0 to 600 seconds ahead of the clock: at 1000, both 1000 and 1600 are
    // taken, while 999 and 1601 are refused.
    if (d < 0 || d > 600) {
        beganTimeStamp = -1;
        updateTimeStamp = -1;
    } else {
        beganTimeStamp = stamp;
        updateTimeStamp = t;
    }
}

double BarrageTool::getCurrentTimeStamp() const {
    // Zero in either field means no stamp has been set; the -1 returned tells mayDeliver there is
    // no video clock.
    if (beganTimeStamp == 0 || updateTimeStamp == 0) return -1;
    double t = now();
    // The stamp runs on at the clock's pace: 1020 set at 1000 reads 1025 when the clock says 1005.
    // The lead over the clock thus stays what it was when set, and the test below checks that
    // lead.
    double stamp = t - updateTimeStamp + beganTimeStamp;
    if (stamp - t > 300 || stamp - t < 0) return -1;
    return stamp;
}
