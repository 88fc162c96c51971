#pragma once
// One line of the room's chat list: the packet the chat client delivered, the kind of line
// and the rich text drawn for it (text runs in the 12-pt system font, badges, gift icon and
// emoji as inline pictures, the fans medal as a picture with a caption).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

#include "platform/ui/AttributedString.h"
#include "platform/ui/TextLayout.h"

// An inline picture of a line, in the order of its runs (what a renderer draws in place of
// each attachment character).
struct UUMessageAttachment {
    std::string image;          // bundle picture name, or an "http://" URL loaded remotely
    bool remote = false;
    ui::Size size;
    std::string caption;        // drawn over the picture at (2, 2, 30, 16); empty: none
    ui::Color captionColor;
    double captionFontSize = 0;
};

struct UUMessage {
    enum : int64_t { TypeChat = 0, TypeGift = 1, TypeWelcome = 2, TypeBlock = 4, TypeLogin = 5 };

    Json::Value originMessage;
    int64_t type = TypeChat;
    int64_t from = 0;
    std::string fromName;
    std::string strContent;
    ui::AttributedString attrText;
    std::vector<UUMessageAttachment> attachments;
    // Layout of attrText in the chat list's text container; none until a parser ran.
    std::shared_ptr<ui::TextLayout> textLayout;
    std::string strIcon, strId, strTime, strName;
    bool isVLevel = false, isShowMedal = false;

    void setWithDict(const Json::Value& dict);
    void parseChatMessageDict();
    void parseGiftMessageDict();
    void parseWelcomeMessageDict();
    void parseBlockUserMessageDict();
    void parseLoginDict();

    void addText(const std::string& text, std::optional<ui::Color> color, int size);
    void addImage(const std::optional<std::string>& name, ui::Size size);
    void addImage(const std::optional<std::string>& name, ui::Size size, const std::string& text, ui::Color textColor);

    // Width of the chat list's text: min(0.33 x screen width, screen height) - 4, whole points.
    static double textWidth();

private:
    void begin();
    void layout();
    void rankBadge(const Json::Value& d);
    void permissionBadge(const Json::Value& d, double width);
    void fansMedal(int64_t level);
    void vipMark(const Json::Value& d);
};
