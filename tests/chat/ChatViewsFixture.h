// A world for the chat views: fresh main loop on a manual clock, a clean UI kit, the views'
// hooks unwired and a chat client of the test's own (not connected) for nicknames and uids.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Network/Barrage/BarrageTool.h"
#include "account/KXUserLevelTool.h"
#include "chat/KXChatEnvironment.h"
#include "chat/UUMessage.h"
#include "platform/ui/Screen.h"
#include "tests/platform/ui/UiTestFixture.h"

class ChatViewsTest : public UiTest {
protected:
    std::shared_ptr<BarrageTool> client;

    void SetUp() override {
        UiTest::SetUp();
        KXChatEnvironment::reset();
        KXUserLevelTool::setFansTitleProvider(nullptr);
        client = std::make_shared<BarrageTool>();
        KXChatEnvironment::setChatClient(client);
    }
    void TearDown() override {
        KXChatEnvironment::reset();
        KXUserLevelTool::setFansTitleProvider(nullptr);
        client.reset();
        UiTest::TearDown();
    }
};

// A line's runs in order: text runs as "text" with their colour, pictures as "<name>".
struct RunView {
    std::string text;
    std::string color;  // "#RRGGBBAA"; empty for a picture
    bool operator==(const RunView& o) const { return text == o.text && color == o.color; }
};

inline std::ostream& operator<<(std::ostream& os, const RunView& r) {
    return os << "{" << r.text << (r.color.empty() ? "" : " ") << r.color << "}";
}

inline std::vector<RunView> runsOf(const UUMessage& m) {
    std::vector<RunView> out;
    for (const auto& run : m.attrText.runs()) {
        if (run.attachment) {
            const std::string& url = run.attachment->sourceUrl();
            out.push_back({"<" + (url.empty() ? run.attachment->name() : url) + ">", ""});
        } else {
            out.push_back({run.text, run.color ? run.color->toHexString() : ""});
        }
    }
    return out;
}

inline RunView txt(const std::string& text, ui::Color c) { return {text, c.toHexString()}; }
inline RunView pic(const std::string& name) { return {"<" + name + ">", ""}; }
