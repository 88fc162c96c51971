// A room's chat for the input and moderation tests: a temp home, a manual main-loop clock, a
// clean UI kit, and a chat client of the test's own logged in to the stand-in chat server on
// loopback, so what the views send is read back from the server.
#pragma once

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "app/ui/KXNotifications.h"
#include "chat/KXChatEnvironment.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/TestDriver.h"
#include "tests/Network/Barrage/BarrageRecorder.h"
#include "tests/support/StandinFixture.h"
#include "tools/standin/ChatServer.h"

class ChatInputTest : public ::testing::Test {
protected:
    static standin::Service::Options chatOnly() {
        standin::Service::Options o;
        o.features = {"chat"};
        return o;
    }

    BarrageWorld world;
    testsupport::StandinFixture standin{chatOnly()};
    std::shared_ptr<standin::ChatServer> chat = standin->feature<standin::ChatServer>("chat");
    bool signedIn = true;
    std::string mobile = "13800000000";  // the bound phone the room bar asks about
    std::vector<std::string> posted;  // login / bind-phone requests, in order

    void SetUp() override {
        ui::test::resetWorld();
        KXChatEnvironment::reset();
        KXChatEnvironment::setChatClient(world.tool);
        KXChatEnvironment::setLoginProvider([this] { return signedIn; });
        KXChatEnvironment::setBindMobileProvider([this] { return mobile; });
        auto& nc = base::NotificationCenter::defaultCenter();
        for (const char* name : {KX_NOTIFICATION_USER_NEED_LOGIN, KX_NOTI_PLAYER_NEED_BINDMOBILE})
            nc.addObserver(name, [this](const base::Notification& n) { posted.push_back(n.name); }, this);
    }
    void TearDown() override {
        base::NotificationCenter::defaultCenter().removeObserver(this);
        KXChatEnvironment::reset();
        ui::test::resetWorld();
    }

    // Logs the client in to the stand-in chat server.
    void connectChat() { ASSERT_TRUE(world.logInTo(chat->port())); }
    std::vector<Json::Value> received(const std::string& cmdid) { return chat->receivedCommands(cmdid); }
    // Waits until the server holds n commands of that kind (a marker sent after an action
    // proves that nothing else was sent before it).
    bool waitReceived(const std::string& cmdid, size_t n) {
        return world.waitFor([&] { return received(cmdid).size() >= n; });
    }
    // The message of the last system alert, after the main queue showed it.
    std::string lastAlertMessage() {
        world.loop().runUntilIdle();
        auto a = ui::test::lastAlert();
        return a ? a->message : "";
    }
};

// Writes a pack list and its packs into a folder, for a registry of a chosen shape.
struct PackSpec {
    std::string path;
    int type;
    std::vector<std::string> codes;  // one emoji per code
};

inline void writePacks(const std::string& dir, const std::vector<PackSpec>& packs) {
    Json::Value list(Json::arrayValue);
    for (size_t p = 0; p < packs.size(); ++p) {
        Json::Value entry;
        entry["path"] = packs[p].path;
        entry["Id"] = std::to_string(p + 1);
        entry["disable"] = false;
        entry["type"] = packs[p].type;
        entry["locked"] = packs[p].type == 1;
        list.append(entry);
        Json::Value pack;
        pack["image"] = "tab_" + packs[p].path;
        pack["name"] = packs[p].path;
        pack["Id"] = entry["Id"];
        for (size_t i = 0; i < packs[p].codes.size(); ++i) {
            Json::Value e;
            std::string name = packs[p].path + std::to_string(i);
            e["emojiName"] = name;
            e["emojiText"] = "[" + name + "]";
            e["emojiImage"] = "img_" + name;
            e["emojiCode"] = packs[p].codes[i];
            e["emojiGif"] = "gif_" + name;
            pack["icons"].append(e);
        }
        std::ofstream(dir + "/" + packs[p].path + ".json") << pack.toStyledString();
    }
    std::ofstream(dir + "/EmojiFile.json") << list.toStyledString();
}
