/*
 * Turns a packet into one line of rich text. Each parser calls begin to clear the old runs,
 * appends text and pictures in display order, and ends with layout, which measures the result;
 * runs added afterwards are not in textLayout until it is called again. Each picture goes into
 * both attrText and attachments, so the two stay in step. The parsers read originMessage, except
 * the login one, which takes its names from the chat client.
 */
#include "chat/UUMessage.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include "Network/Barrage/BarrageTool.h"
#include "account/KXUserLevelTool.h"
#include "app/ui/CommonFunc.h"
#include "app/ui/KXSafe.h"
#include "chat/KXChatEnvironment.h"
#include "chat/KXEmojiFile.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"

namespace {

constexpr int kFontSize = 12;
const ui::Color kGrey = ui::Color::rgb(153, 153, 153);
const ui::Color kWhite = ui::Color::whiteColor();

// The level tool learns the viewer's uid from the chat client the lines use.
void installViewerUid() {
    static std::once_flag once;
    // Installed once per process, though begin calls this for each parse. The provider asks the
    // client anew on each call, so a changed uid is picked up.
    std::call_once(once, [] { KXUserLevelTool::setViewerUidProvider([] { return KXChatEnvironment::chatClient().userUid; }); });
}

bool present(const Json::Value& d, const char* key) { return d.isObject() && d.isMember(key) && !d[key].isNull(); }

const Json::Value& field(const Json::Value& d, const char* key) {
    // The function returns a reference, so a missing key needs a null value that outlives the
    // call.
    static const Json::Value null;
    return d.isObject() && d.isMember(key) ? d[key] : null;
}

// \w of the chat text's emoji pattern: letters and digits of any script, and "_".
bool isWordChar(char32_t c) {
    if (c < 0x80) return std::isalnum((int)c) || c == '_';
    if (c >= 0x2000 && c <= 0x2BFF) return false;   // punctuation, arrows, symbols
    if (c >= 0x3000 && c <= 0x303F) return false;   // CJK punctuation
    // Full-width digits and letters (FF10-FF19, FF21-FF3A, FF41-FF5A) lie between these ranges and
    // stay word characters.
    if (c >= 0xFF00 && c <= 0xFF0F) return false;   // full-width punctuation
    if (c >= 0xFF1A && c <= 0xFF20) return false;
    if (c >= 0xFF3B && c <= 0xFF40) return false;
    if (c >= 0xFF5B && c <= 0xFF65) return false;
    if (c >= 0x1F000) return false;                 // emoji and pictographs
    return true;
}

// Splits around every "[name]": text, name, text, name, ..., text.
std::vector<std::string> splitEmojiNames(const std::string& text) {
    // Text lands at even indices and names at odd ones, with empty strings filling the gaps:
    // "[a][b]" gives "", "a", "", "b", "". parseChatMessageDict relies on this parity.
    std::vector<char32_t> cps = ui::text::decode(text);
    std::vector<std::string> pieces;
    std::u32string current;
    auto encode = [](const std::u32string& s) {
        std::string out;
        for (char32_t c : s) out += ui::text::encode(c);
        return out;
    };
    size_t i = 0;
    while (i < cps.size()) {
        if (cps[i] == U'[') {
            size_t j = i + 1;
            while (j < cps.size() && isWordChar(cps[j])) ++j;
            // A name must be non-empty and closed. Otherwise the bracket is kept as text and the
            // scan moves on by one character, so "[[a]" gives "[", "a", "".
            if (j > i + 1 && j < cps.size() && cps[j] == U']') {
                pieces.push_back(encode(current));
                current.clear();
                pieces.push_back(encode(std::u32string(cps.begin() + (long)i + 1, cps.begin() + (long)j)));
                i = j + 1;
                continue;
            }
        }
        current.push_back(cps[i]);
        ++i;
    }
    pieces.push_back(encode(current));
    return pieces;
}

int64_t parseCode(const std::string& text) {
    Json::Value v(text);
    return KXSafe::integerOf(v);
}

std::string format2(const char* pattern, const std::string& a, const std::string& b) {
    // pattern holds exactly two "%s"
    std::string out;
    const std::string args[] = {a, b};
    size_t n = 0;
    for (const char* p = pattern; *p; ++p) {
        // Inserted arguments are not scanned again, so a nickname that contains "%s" is shown as
        // it is.
        if (p[0] == '%' && p[1] == 's' && n < 2) {
            out += args[n++];
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

}  // namespace

double UUMessage::textWidth() {
    ui::Rect screen = ui::Screen::main().bounds();
    // A 1280 x 720 screen gives 422.4 - 4, cut to 418; on 3000 x 800 the height is the smaller and
    // gives 796.
    return std::trunc(std::min(0.33 * screen.width(), screen.height()) - 4);
}

void UUMessage::setWithDict(const Json::Value& dict) {
    // Stores the packet only: the caller still has to set type and run the matching parser.
    originMessage = dict;
    from = 1;
}

void UUMessage::begin() {
    installViewerUid();
    attrText = ui::AttributedString();
    attachments.clear();
}

void UUMessage::layout() {
    // A new object is made each time, so a holder of the earlier pointer keeps the earlier layout.
    textLayout = std::make_shared<ui::TextLayout>(ui::TextMeasure::layout(
        attrText, ui::Font::system(kFontSize), ui::Color::black(), textWidth(), 0, ui::LineBreakMode::WordWrap));
}

void UUMessage::addText(const std::string& text, std::optional<ui::Color> color, int size) {
    attrText.append(text, ui::Font::system(size), color.value_or(ui::Color::black()));
}

void UUMessage::addImage(const std::optional<std::string>& name, ui::Size size) {
    // A missing name adds neither a run nor a record, which keeps attrText and attachments
    // aligned.
    if (!name || name->empty()) return;
    UUMessageAttachment a;
    a.image = *name;
    a.remote = name->rfind("http://", 0) == 0;
    a.size = size;
    ui::ImagePtr image;
    if (a.remote) {
        // The picture has no data yet, but its size is known, so the line can be measured before
        // loading.
        image = ui::Image::withData({}, size);
        image->setSourceUrl(*name);
    } else {
        image = ui::Image::named(*name);
    }
    attrText.appendAttachment(image, {0, 0, size.width, size.height});
    attachments.push_back(std::move(a));
}

void UUMessage::addImage(const std::optional<std::string>& name, ui::Size size, const std::string& text,
                         ui::Color textColor) {
    if (!name || name->empty()) return;
    UUMessageAttachment a;
    a.image = *name;
    a.size = size;
    // The caption is kept in the record alone, not in attrText, so it adds no width to the line.
    a.caption = text;
    a.captionColor = textColor;
    size_t length = ui::text::length(text);
    // Longer captions shrink to fit: length 3 gets 11 points and length 4 gets 10, while any other
    // length gets 12.
    a.captionFontSize = length == 3 ? 11 : length == 4 ? 10 : 12;
    attrText.appendAttachment(ui::Image::named(*name), {0, 0, size.width, size.height});
    attachments.push_back(std::move(a));
}

void UUMessage::rankBadge(const Json::Value& d) {
    // Both a level and a position are required. The space belongs to the badge, so a line without
    // one has no gap.
    if (KXSafe::integerFor(d, "slevel") > 0 && KXSafe::integerFor(d, "pos") >= 1) {
        addImage(KXUserLevelTool::getSLevelImgWithPos(field(d, "pos"), field(d, "slevel"), field(d, "stype")),
                 {55, 18});
        addText(" ", kWhite, kFontSize);
    }
}

void UUMessage::permissionBadge(const Json::Value& d, double width) {
    if (KXSafe::integerFor(d, "permission") >= 1) {
        // The space below is added even if this permission has no picture.
        if (auto name = KXUserLevelTool::getPermissionImageName(field(d, "permission"))) addImage(*name, {width, 18});
        addText(" ", kWhite, kFontSize);
    }
}

void UUMessage::fansMedal(int64_t level) {
    if (level > 0) {
        char name[48];
        // Pads to two digits: level 7 gives ic_medal_07.png and level 12 ic_medal_12.png.
        std::snprintf(name, sizeof name, "ic_medal_%02lld.png", (long long)level);
        addImage(std::string(name), {42, 18}, KXUserLevelTool::getFansTitle(), KXUserLevelTool::getFansTitleColor(level));
        addText(" ", kWhite, kFontSize);
    }
}

void UUMessage::vipMark(const Json::Value& d) {
    // Adds no space of its own, because both callers continue with text that starts with one.
    if (KXSafe::integerFor(d, "vlevel") >= 1) addImage(std::string("ic_vip.png"), {16, 16});
}

void UUMessage::parseChatMessageDict() {
    begin();
    const Json::Value& d = originMessage;
    strContent = KXSafe::stringFor(d, "content");
    fromName = KXSafe::stringFor(d, "fromname");
    rankBadge(d);
    permissionBadge(d, 43);
    fansMedal(KXSafe::integerFor(d, "level"));
    auto nameColor = KXUserLevelTool::getNameColor(d);
    addText(fromName, nameColor, kFontSize);
    vipMark(d);
    addText(" : ", nameColor, kFontSize);
    auto textColor = KXUserLevelTool::getMessageColor(d);

    // Permission 40 and above gets all fifteen low bits; other senders get the mask derived from
    // the packet's "useemot".
    int64_t mask = KXSafe::integerFor(d, "permission") >= 40
                       ? 0x7FFF
                       : CommonFunc::getGirlCodeByEmot(KXSafe::stringFor(d, "useemot", "0"));
    // The added space makes the last piece non-empty, so a line ending in an emoji still ends with
    // a text run. strContent itself is unchanged.
    auto pieces = splitEmojiNames(strContent + " ");
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i % 2 == 0) {
            if (!pieces[i].empty()) addText(pieces[i], textColor, kFontSize);
            continue;
        }
        // The split removed the brackets; they are put back for the lookup and for showing the
        // name as typed.
        std::string key = "[" + pieces[i] + "]";
        auto emoji = KXEmojiFile::sharedKXEmojiFile().getEmojiByText(key);
        int64_t code = emoji ? parseCode(emoji->emojiCode) : 0;
        // Code -1 passes with any mask. Otherwise one shared bit is enough: code 4 passes mask 6
        // (4 & 6 = 4) but not mask 3, where the name stays as text.
        if (emoji && (code == -1 || (code & mask) != 0)) {
            addImage(emoji->emojiGif, {24, 24});
        } else {
            addText(key, textColor, kFontSize);
        }
    }
    layout();
}

void UUMessage::parseGiftMessageDict() {
    begin();
    const Json::Value& d = field(originMessage, "data");
    fromName = KXSafe::stringFor(d, "nickname");
    bool hasAction = present(d, "action");
    bool shown = KXSafe::integerFor(d, "show") == 1;
    if (shown) {
        rankBadge(d);
        permissionBadge(d, 43);
        fansMedal(KXSafe::integerFor(d, "level"));
        addText(fromName, ui::Color::rgb(74, 63, 230), kFontSize);
        addText(" ", kWhite, kFontSize);
    } else {
        addText(fromName, ui::Color::rgb(0, 0, 255), kFontSize);
    }
    const std::string classifier = KXSafe::stringFor(d, "classifier");
    // A gift with "show" 1 is worded if it has a classifier, any other gift if it has an action.
    // Action "送", count "3" and classifier "朵" give "给主播送3朵" followed by the icon; the unworded
    // form puts the icon before "X3".
    bool worded = shown ? !classifier.empty() : hasAction;
    bool viaChat = KXSafe::integerFor(d, "type") == 2;
    const std::string icon = KXSafe::stringFor(d, "icon");
    if (worded) {
        std::string text = std::string(viaChat ? "通过发送弹幕给主播" : "给主播") + KXSafe::stringFor(d, "action") +
                           KXSafe::stringFor(d, "count") + classifier;
        addText(text, ui::Color::black(), kFontSize);
        addImage(icon, {16, 16});
    } else {
        addText(viaChat ? "通过发送弹幕送给主播" : "送给主播", ui::Color::black(), kFontSize);
        addImage(icon, {16, 16});
        addText("X" + std::to_string(KXSafe::integerFor(d, "count")), ui::Color::rgb(70, 177, 245), kFontSize);
    }
    layout();
}

void UUMessage::parseWelcomeMessageDict() {
    begin();
    const Json::Value& d = field(originMessage, "data");
    std::string fansName = KXSafe::stringFor(d, "fansname");
    // The fans name wins; "vname" is used when it is empty.
    fromName = !fansName.empty() ? fansName : KXSafe::stringFor(d, "vname");
    addText("欢迎 ", ui::Color::black(), kFontSize);
    rankBadge(d);
    permissionBadge(d, 48);
    // Welcome packets carry the medal level as "fanslevel", while chat and gift packets use
    // "level".
    fansMedal(KXSafe::integerFor(d, "fanslevel"));
    addText(fromName, ui::Color::rgb(254, 67, 0), kFontSize);
    vipMark(d);
    addText(" 进入直播间", ui::Color::black(), kFontSize);
    layout();
}

void UUMessage::parseBlockUserMessageDict() {
    begin();
    // The fields sit at the top level of the packet here, not under "data" as for gifts and
    // welcomes.
    const Json::Value& d = originMessage;
    addText(KXSafe::stringFor(d, "blockname"), ui::Color::red(), kFontSize);
    addText("已被", kGrey, kFontSize);
    addText(KXSafe::stringFor(d, "operatename"), ui::Color::red(), kFontSize);
    switch (KXSafe::integerFor(d, "action")) {
        case 1: addText("禁言", kGrey, kFontSize); break;
        case 0: addText("解除禁言", kGrey, kFontSize); break;
        // An action other than 0 or 1 adds no ending to the sentence.
        default: break;
    }
    layout();
}

void UUMessage::parseLoginDict() {
    begin();
    BarrageTool& client = KXChatEnvironment::chatClient();
    // The arguments fill the pattern in order, viewer first and anchor second. Both names are read
    // now, so the client must have them before this parser runs.
    addText(format2("亲爱的%s, 欢迎来到%s的直播间", client.userNickName, client.anchorNickName), ui::Color::red(),
            kFontSize);
    layout();
}
