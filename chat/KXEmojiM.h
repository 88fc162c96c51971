#pragma once
// An emoji pack and its page layout. The three kinds (icon, mascot, sticker) fix their own
// layout whatever they are given, so the keyboard lays every pack out the same way.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include "chat/KXEmoji.h"

struct KXEmojiNorms {
    uint64_t lines = 0;                // rows of emoji on a page
    double boardWH = 0;                // width and height of a cell, points
    double spaceBoard = 0;             // margin to the page's left, right and top edges
    double spaceHorizontalMin = 0;     // least gap between two cells of a row
    double spaceVerticalityMin = 0;    // gap between two rows
};

class KXEmojiM {
public:
    enum Type : int64_t { TypeIcon = 0, TypeMascot = 1, TypeSticker = 2 };

    virtual ~KXEmojiM() = default;

    // A pack of the given type (null for an unknown type), filled from its dictionary.
    static std::shared_ptr<KXEmojiM> create(int64_t type, const Json::Value& dict);

    void initWithDict(const Json::Value& dict);
    // Emoji dictionaries to KXEmoji, in order; a non-array stores none.
    void setIcons(const Json::Value& icons);
    virtual void setNorms(const KXEmojiNorms& norms) { norms_ = norms; }
    const KXEmojiNorms& norms() const { return norms_; }

    int64_t countOneLine() const;
    virtual int64_t countOnePage() const;
    int64_t countPageAll() const;
    int64_t countPageIndex(int64_t index) const;

    // Width of a keyboard page: 0.34 of the main screen's longer side, read at each call.
    static double pageWidth();

    bool isLocked = false;
    std::string name;
    std::string image;
    int64_t type = 0;
    std::string Id;
    std::vector<std::shared_ptr<KXEmoji>> icons;

protected:
    KXEmojiNorms norms_;
};

// Small emoji; one cell of each page holds the delete key.
class KXEmojiIconM : public KXEmojiM {
public:
    void setNorms(const KXEmojiNorms& norms) override;
    int64_t countOnePage() const override;
};

// The mascot pack, unlocked emoji by emoji through the chat server's mask.
class KXEmojiWnM : public KXEmojiM {
public:
    void setNorms(const KXEmojiNorms& norms) override;
};

// Large sticker images.
class KXEmojiChartletM : public KXEmojiM {
public:
    void setNorms(const KXEmojiNorms& norms) override;
};
