#pragma once
// One search result (a live room, an anchor or a video). The server marks the part of the
// name and title that matched with <em>...</em>; the attributed forms show it in red.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include "browse/KXSearchAnchorDocTag.h"
#include "platform/ui/AttributedString.h"

class KXSearchAnchor {
public:
    static constexpr const char* kOpenTag = "<em>";
    static constexpr const char* kCloseTag = "</em>";

    static std::shared_ptr<KXSearchAnchor> fromJson(const Json::Value& json);
    // Every object of the array as a result; anything that is not an array gives none.
    static std::vector<std::shared_ptr<KXSearchAnchor>> listFromJson(const Json::Value& array);

    const std::string& ID() const { return ID_; }
    // The room id: the part after the first "-" when the text has one, else the text whole.
    void setID(const std::string& text);
    const std::string& nickname() const { return nickname_; }
    void setNickname(const std::string& text);
    const std::string& title() const { return title_; }
    // The attributed title is a space and then the title.
    void setTitle(const std::string& text);
    const ui::AttributedString& atrributedNickname() const { return atrributedNickname_; }
    const ui::AttributedString& atrributedTitle() const { return atrributedTitle_; }

    int64_t status = 0;  // 0 and -1: resting; else live
    std::string avatar;
    std::string spic;
    std::shared_ptr<KXSearchAnchorDocTag> docTag = std::make_shared<KXSearchAnchorDocTag>();

    // The text without its markup, each marked span in red. A close tag is looked for after
    // its open tag only; an open tag without one leaves the rest of the text as it is, tags
    // and all, uncoloured (and logs once).
    static ui::AttributedString getAttributedStringByString(const std::string& text);

private:
    std::string ID_;
    std::string nickname_;
    std::string title_;
    ui::AttributedString atrributedNickname_;
    ui::AttributedString atrributedTitle_;
};

using KXSearchAnchorPtr = std::shared_ptr<KXSearchAnchor>;
