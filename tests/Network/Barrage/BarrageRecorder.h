// A delegate that writes down what the chat client tells it, and a world for one test:
// temp home, a fresh main loop on a manual clock, and a client of its own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include "Network/Barrage/BarrageTool.h"
#include "app/ui/KXAppConfig.h"
#include "platform/base/RunLoop.h"
#include "tests/support/TempDir.h"

// Lets a test of the chat client check what it reported and in what order. Callbacks that carry a
// packet all go into one event list, told apart by a kind string, so order across kinds can be
// checked; the count, connection states and error codes are stored separately. The world sets up
// the main loop before it creates the client, then registers one recorder in both delegate roles.
// A test logs in to a port it supplies and makes progress by running the loop until a condition
// holds.
struct BarrageEvent {
    std::string kind;  // "gift", "barrage", "notice", "system", "welcome", "firework", ...
    Json::Value packet;
    std::string text;
    // Set from the callback for "barrage" events; the other kinds leave it default-constructed.
    ui::Color color;
};

class BarrageRecorder : public KXBarrageDelegate, public KXTvrBarrageDelegate {
public:
    std::vector<BarrageEvent> events;
    std::vector<int64_t> states;
    std::vector<std::string> errors;
    // Stays -1 until the first count arrives, so a reported 0 differs from no report; each later
    // report overwrites it.
    int64_t count = -1;

    // Returns copies in arrival order, so the result does not change when more events are
    // recorded. It is empty if the kind never came.
    std::vector<BarrageEvent> of(const std::string& kind) const {
        std::vector<BarrageEvent> out;
        for (const auto& e : events)
            if (e.kind == kind) out.push_back(e);
        return out;
    }
    void add(const std::string& kind, const Json::Value& p, const std::string& text = "", ui::Color c = {}) {
        events.push_back({kind, p, text, c});
    }

    void didRecivedCntChange(int64_t c) override { count = c; }
    void didLoginBarrageServer(const Json::Value& p) override { add("login", p); }
    void didRecivedGift(const Json::Value& p, const std::string& t) override { add("gift", p, t); }
    void didRecivedBarrage(const Json::Value& p, const std::string& t, const ui::Color& c) override {
        add("barrage", p, t, c);
    }
    void didRecivedNotice(const Json::Value& p, const std::string& t) override { add("notice", p, t); }
    void didRecivedBarrageMessage(const Json::Value& p, const std::string& t) override { add("system", p, t); }
    void didRecivedWelcome(const Json::Value& p, const std::string& t) override { add("welcome", p, t); }
    void didRecivedFirework(const Json::Value& p) override { add("firework", p); }
    void didRecivedBlockUserNotify(const Json::Value& p) override { add("block", p); }
    void didRecivedLiveStatusChangedNotify(const Json::Value& p) override { add("live", p); }
    void connectionStatusChanged(int64_t s) override { states.push_back(s); }
    void didRecivedErrorCode(const std::string& code) override { errors.push_back(code); }
    void didRecivedTips(const Json::Value& p) override { add("tips", p); }
    void didRecievedTavernicaGiftState(const Json::Value& p) override { add("tvrState", p); }
    void didRecievedTavernicaGiftInfo(const Json::Value& p) override { add("tvrInfo", p); }
    void didRecievedTvrGetPresentResult(const Json::Value& p) override { add("tvrGet", p); }
};


struct BarrageWorld {
    // Declared first, so it exists before the constructor body runs and is destroyed after the
    // other members.
    testsupport::TempDir home;
    std::shared_ptr<base::ManualClock> clock = std::make_shared<base::ManualClock>();
    std::shared_ptr<BarrageTool> tool;
    std::shared_ptr<BarrageRecorder> recorder = std::make_shared<BarrageRecorder>();

    BarrageWorld() {
        KXAppConfig::reload();
        // Must come before the client is created, so that the client starts out on this test's
        // loop and not on one left by an earlier test.
        base::RunLoop::resetMain(clock);
        tool = std::make_shared<BarrageTool>();
        tool->setBarrageDelegate(recorder);
        tool->setTvrBarrageDelegate(recorder);
    }
    ~BarrageWorld() {
        // The order matters: the socket and timer stop first, then work already queued runs while
        // the client still exists, and only then is the client released and the loop replaced.
        tool->closeSocket();
        tool->stopTimer();
        base::RunLoop::main().runUntilIdle();
        tool.reset();
        base::RunLoop::resetMain();
    }
    base::RunLoop& loop() { return base::RunLoop::main(); }
    bool waitFor(const std::function<bool()>& done, int ms = 3000) { return loop().runUntil(done, ms); }

    // Logs the client in as user 42 to room 5's chat room 7 on the chat server at port; true
    // once the server accepted the login.
    bool logInTo(int port) {
        tool->userUid = "42";
        tool->userGid = 9001;
        tool->userSid = "s-1";
        tool->userTimeStamp = 1700000000;
        Json::Value server;
        server["ip"] = "127.0.0.1";
        server["port"] = port;
        server["chatroom_id"] = 7;
        Json::Value servers;
        // Appending to a null Json::Value turns it into an array, so the client gets a list with
        // one server.
        servers.append(server);
        tool->loadBarrageServerInfo("5", "主播", "100", servers);
        tool->connectIMServer();
        return waitFor([&] { return tool->connectState == BarrageTool::StateLoggedIn; });
    }
};
