/*
 * Turns the JSON of a search result into an object that holds name and title twice: as received,
 * and as attributed text with the matches coloured. fromJson goes through the setters for these,
 * because they rebuild the attributed form, and for the id, because setID cuts it.
 */
#include "browse/KXSearchAnchor.h"

#include <cstring>

#include "platform/base/Log.h"
#include "platform/base/ModelMap.h"

std::shared_ptr<KXSearchAnchor> KXSearchAnchor::fromJson(const Json::Value& json) {
    auto a = std::make_shared<KXSearchAnchor>();
    if (!json.isObject()) return a;
    std::string text;
    if (base::mapString(json, "ID", text)) a->setID(text);
    base::mapInt64(json, "status", a->status);
    base::mapString(json, "avatar", a->avatar);
    text.clear();
    if (base::mapString(json, "nickname", text)) a->setNickname(text);
    text.clear();
    if (base::mapString(json, "title", text)) a->setTitle(text);
    base::mapString(json, "spic", a->spic);
    // Anything but an object keeps the empty docTag made with the result, so readers of a parsed
    // result don't meet a null pointer.
    if (json["docTag"].isObject()) a->docTag = KXSearchAnchorDocTag::fromJson(json["docTag"]);
    return a;
}

std::vector<std::shared_ptr<KXSearchAnchor>> KXSearchAnchor::listFromJson(const Json::Value& array) {
    return base::objectList(array, &KXSearchAnchor::fromJson);
}

void KXSearchAnchor::setID(const std::string& text) {
    size_t dash = text.find('-');
    if (dash == std::string::npos) {
        ID_ = text;
        return;
    }
    // A second dash ends the id: "7-123-9" and "7-123" both give "123".
    size_t next = text.find('-', dash + 1);
    ID_ = text.substr(dash + 1, next == std::string::npos ? std::string::npos : next - dash - 1);
}

void KXSearchAnchor::setNickname(const std::string& text) {
    nickname_ = text;
    atrributedNickname_ = getAttributedStringByString(text);
}

void KXSearchAnchor::setTitle(const std::string& text) {
    title_ = text;
    atrributedTitle_ = getAttributedStringByString(" " + text);
}

ui::AttributedString KXSearchAnchor::getAttributedStringByString(const std::string& text) {
    ui::AttributedString out(text);
    std::string plain = text;  // the attributed text's characters, to search in
    const size_t openLength = std::strlen(kOpenTag), closeLength = std::strlen(kCloseTag);
    // find works in bytes but the attributed text counts characters, so offsets are converted.
    // After two Chinese characters in UTF-8 a tag starts at byte 6, character 2.
    auto chars = [&plain](size_t byte) { return ui::text::length(plain.substr(0, byte)); };
    size_t open = plain.find(kOpenTag);
    while (open != std::string::npos) {
        size_t close = plain.find(kCloseTag, open + openLength);
        if (close == std::string::npos) {
            base::log(base::LogLevel::Warning, std::string("Error finding close markup ") + kCloseTag +
                                                   ". Make sure you open and close your markups correctly.");
            break;
        }
        // Both positions are taken before anything is erased. For "a<em>bc</em>d" they are 1 and
        // 7: 11 characters turn red, then the tags go, leaving "abcd" with "bc" red.
        const size_t openAt = chars(open), closeAt = chars(close);
        out.setColor(ui::Color::red(), {openAt, closeAt + closeLength - openAt});
        out.deleteCharacters({openAt, openLength});
        plain.erase(open, openLength);
        // The open tag is gone from both texts by now, so the close tag has moved left by its
        // length, here from 7 to 3.
        close -= openLength;
        out.deleteCharacters({closeAt - openLength, closeLength});
        plain.erase(close, closeLength);
        open = plain.find(kOpenTag, close);
    }
    return out;
}
