/*
 * Checks the emoji registry on a small made-up resource folder and on the shipped packs.
 * EmojiFixture writes the pack list and its packs to a temp folder, and its tests build a registry
 * there to look up a text, turn a line into a mask of codes or strip held emoji from it. Page
 * counts are tested on packs built straight from JSON. The last test goes end to end: the shared
 * registry supplies the mask for a line sent by a logged-in chat client.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Network/Barrage/BarrageTool.h"
#include "chat/KXEmojiFile.h"
#include "platform/ui/Screen.h"
#include "tests/Network/Barrage/BarrageRecorder.h"
#include "tools/standin/ChatServer.h"
#include "tests/support/StandinFixture.h"
#include "tests/support/TempDir.h"

namespace {

Json::Value emoji(const std::string& text, const std::string& code) {
    Json::Value e;
    e["emojiName"] = text;
    e["emojiText"] = text;
    e["emojiImage"] = "img" + text;
    e["emojiCode"] = code;
    e["emojiGif"] = "gif" + text;
    return e;
}

void write(const std::string& path, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is written out before a
    // registry reads the file.
    std::ofstream(path) << text;
}

// A small resource folder: the pack list and two packs that both hold "[a]".
class EmojiFixture : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    void SetUp() override {
        // The entries cover a type given as a string, an unknown type, a disabled pack, an empty
        // path and a path with no file. Only the fourth has "disable"; without it a pack counts as
        // enabled.
        write(dir.file("EmojiFile.json"), R"([
            {"path":"first","Id":"1","type":0,"locked":false},
            {"path":"second","Id":"2","type":"1","locked":true},
            {"path":"third","Id":"3","type":3},
            {"path":"fourth","Id":"4","type":2,"disable":true},
            {"path":"","Id":"5","type":2},
            {"path":"missing","Id":"6","type":2}
        ])");
        Json::Value first;
        first["name"] = "one";
        first["icons"].append(emoji("[a]", "1"));
        first["icons"].append(emoji("[b]", "8"));
        // Codes 0 and -1 belong to held texts that add no bit to a mask.
        first["icons"].append(emoji("[zero]", "0"));
        first["icons"].append(emoji("[free]", "-1"));
        write(dir.file("first.json"), first.toStyledString());
        Json::Value second;
        second["name"] = "two";
        second["icons"].append(emoji("[a]", "4"));
        second["icons"].append(emoji("[维娘]", "16"));
        write(dir.file("second.json"), second.toStyledString());
    }
};

TEST_F(EmojiFixture, PackListKeepsEnabledKnownEntriesInOrder) {
    KXEmojiFile registry(dir.path());
    const auto& packs = registry.emojiModels();
    ASSERT_EQ(packs.size(), 3u);  // type 3, disabled and empty-path entries make no pack
    EXPECT_EQ(packs[0]->name, "one");
    EXPECT_FALSE(packs[0]->isLocked);
    EXPECT_NE(dynamic_cast<KXEmojiIconM*>(packs[0].get()), nullptr);
    EXPECT_EQ(packs[1]->type, 1);
    EXPECT_TRUE(packs[1]->isLocked);
    EXPECT_NE(dynamic_cast<KXEmojiWnM*>(packs[1].get()), nullptr);
    // A pack whose file is missing is still a pack, empty.
    EXPECT_EQ(packs[2]->name, "");
    EXPECT_TRUE(packs[2]->icons.empty());
    EXPECT_EQ(packs[2]->countPageAll(), 0);
    // Equal texts: the later pack wins.
    EXPECT_EQ(registry.getEmojiByText("[a]")->emojiCode, "4");
    EXPECT_EQ(registry.getEmojiByText("[A]"), nullptr);
}

TEST_F(EmojiFixture, MaskOfATextOrsTheKnownPositiveCodes) {
    KXEmojiFile registry(dir.path());
    // Codes are ORed, not added: "[a][b]" gives 4 | 8 = 12, while "[a][a]" stays 4. In "[[b]]" the
    // inner pair is still found.
    struct Case {
        const char* text;
        int64_t mask;
    } cases[] = {
        {"[a]", 0},           // under four characters
        {"[a] ", 4},
        {"[a][b] hi", 12},
        {"[a][a]!", 4},
        {"[zero][free][nope]", 0},
        {"[a b] [A]", 0},     // a blank never matches; [A] is not held
        {"[[b]]", 8},
        {"x[维娘]", 16},
        {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(registry.getEmojisCodeByText(c.text), c.mask) << c.text;
}

TEST_F(EmojiFixture, FilterRemovesOnlyHeldTexts) {
    KXEmojiFile registry(dir.path());
    EXPECT_EQ(registry.filterEmojiTextByText("hi[a]"), "hi");
    // Filtering has no four-character minimum, unlike the mask, so a lone "[a]" is removed.
    EXPECT_EQ(registry.filterEmojiTextByText("[a]"), "");
    EXPECT_EQ(registry.filterEmojiTextByText("[x]y[b][a]"), "[x]y");
}

TEST(KXEmojiMTest, PageCountsOnA1024PointScreen) {
    // The counts below hold for a long side of 1024 points, so the screen is reset and checked
    // first.
    ui::Screen::main().reset();
    ASSERT_DOUBLE_EQ(ui::Screen::main().longSide(), 1024);
    Json::Value dict;
    for (int i = 0; i < 15; ++i) dict["icons"].append(emoji("[e" + std::to_string(i) + "]", "1"));
    auto icon = KXEmojiM::create(KXEmojiM::TypeIcon, dict);
    auto mascot = KXEmojiM::create(KXEmojiM::TypeMascot, dict);
    auto sticker = KXEmojiM::create(KXEmojiM::TypeSticker, dict);
    EXPECT_EQ(icon->countOneLine(), 6);
    // Three lines of 6 less one cell make 17. Stickers and mascots fill two whole lines: 2 * 4 = 8
    // and 2 * 5 = 10.
    EXPECT_EQ(icon->countOnePage(), 17);
    EXPECT_EQ(sticker->countOneLine(), 4);
    EXPECT_EQ(sticker->countOnePage(), 8);
    EXPECT_EQ(mascot->countOneLine(), 5);
    EXPECT_EQ(mascot->countOnePage(), 10);
    EXPECT_EQ(mascot->countPageAll(), 2);
    EXPECT_EQ(mascot->countPageIndex(0), 10);
    // The last page holds what is left over: 15 - 10 = 5.
    EXPECT_EQ(mascot->countPageIndex(1), 5);
    // Whatever layout a pack is given, it keeps its own.
    mascot->setNorms(KXEmojiNorms{9, 1, 1, 1, 1});
    EXPECT_EQ(mascot->norms().lines, 2u);
    EXPECT_DOUBLE_EQ(mascot->norms().boardWH, 60.0);
}

TEST(KXEmojiResourcesTest, ShippedPacksGiveTheCodeTable) {
    KXEmojiFile registry(testsupport::sourceDir() + "/chat/resources");
    const auto& packs = registry.emojiModels();
    ASSERT_EQ(packs.size(), 2u);
    EXPECT_EQ(packs[0]->type, KXEmojiM::TypeIcon);  // the keyboard wants the icons first
    EXPECT_EQ(packs[1]->type, KXEmojiM::TypeMascot);
    EXPECT_TRUE(packs[1]->isLocked);
    for (const auto& e : packs[0]->icons) EXPECT_EQ(e->emojiCode, "-1") << e->emojiText;
    ASSERT_EQ(packs[1]->icons.size(), 15u);  // one bit each of the 15-bit mask (0x7FFF)
    int64_t all = 0;
    for (size_t i = 0; i < packs[1]->icons.size(); ++i) {
        const auto& e = packs[1]->icons[i];
        // Icon i has the code 1 << i, from 1 up to 16384 for i = 14. If two icons shared a bit,
        // another would be missing and the OR could not reach 0x7FFF.
        EXPECT_EQ(e->emojiCode, std::to_string(1 << i)) << e->emojiText;
        EXPECT_EQ(KXEmojiFile::bracketedNames(e->emojiText), std::vector<std::string>{e->emojiText});
        // The added blank keeps a short text from falling under the four-character minimum.
        all |= registry.getEmojisCodeByText(e->emojiText + " ");
    }
    EXPECT_EQ(all, 0x7FFF);
    for (const auto& text : registry.emojiTexts()) EXPECT_EQ(registry.filterEmojiTextByText(text), "");
}

TEST(KXEmojiResourcesTest, SharedRegistryGivesTheChatClientItsMask) {
    // Creating the registry hands the mask to the chat client: a line with mascot emoji
    // carries the bits the viewer has unlocked.
    BarrageWorld world;
    standin::Service::Options options;
    options.features = {"chat"};
    testsupport::StandinFixture standin(options);
    auto chat = standin->feature<standin::ChatServer>("chat");
    KXEmojiFile& shared = KXEmojiFile::sharedKXEmojiFile();
    // Relies on the mascot pack being second in the shipped list; at() throws if there is no such
    // pack.
    const auto& mascot = shared.emojiModels().at(1)->icons;

    Json::Value server;
    server["ip"] = "127.0.0.1";
    server["port"] = chat->port();
    server["chatroom_id"] = 1;
    Json::Value servers;
    servers.append(server);
    world.tool->userUid = "42";
    world.tool->userGid = 7;
    world.tool->loadBarrageServerInfo("5", "a", "100", servers);
    world.tool->connectIMServer();
    ASSERT_TRUE(world.waitFor([&] { return world.tool->connectState == BarrageTool::StateLoggedIn; }));
    world.tool->girlEmoPermission = 0b101;  // codes 1 and 4 unlocked
    // The three emoji have the codes 1, 2 and 4, so the text's mask is 7. Of these the permission
    // 5 lets through 1 and 4, and 7 & 5 = 5 is the number after the "#".
    world.tool->sendMsgCommand(mascot[0]->emojiText + mascot[1]->emojiText + mascot[2]->emojiText, false);
    // The command reaches the server over a socket, some time after the send, so the test waits
    // before it reads the list.
    ASSERT_TRUE(world.waitFor([&] { return chat->receivedCommands("chatmessage").size() == 1; }));
    EXPECT_EQ(chat->receivedCommands("chatmessage")[0]["useemot"].asString(), "1#5;");
}

}  // namespace
