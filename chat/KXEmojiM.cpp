#include "chat/KXEmojiM.h"

#include <algorithm>
#include <cmath>

#include "app/ui/KXSafe.h"
#include "platform/ui/Screen.h"


std::shared_ptr<KXEmojiM> KXEmojiM::create(int64_t type, const Json::Value& dict) {
    std::shared_ptr<KXEmojiM> pack;
    switch (type) {
        case TypeIcon: pack = std::make_shared<KXEmojiIconM>(); break;
        case TypeMascot: pack = std::make_shared<KXEmojiWnM>(); break;
        case TypeSticker: pack = std::make_shared<KXEmojiChartletM>(); break;
        default: return nullptr;
    }
    pack->initWithDict(dict);
    return pack;
}

void KXEmojiM::initWithDict(const Json::Value& dict) {
    image = KXSafe::stringFor(dict, "image");
    name = KXSafe::stringFor(dict, "name");
    Id = KXSafe::stringFor(dict, "Id");
    setIcons(KXSafe::arrayFor(dict, "icons"));
    setNorms(KXEmojiNorms{});
}

void KXEmojiM::setIcons(const Json::Value& list) {
    icons.clear();
    if (!list.isArray()) return;
    for (const auto& d : list) {
        auto emoji = std::make_shared<KXEmoji>();
        emoji->emojiName = KXSafe::stringFor(d, "emojiName");
        emoji->emojiText = KXSafe::stringFor(d, "emojiText");
        emoji->emojiImage = KXSafe::stringFor(d, "emojiImage");
        emoji->emojiCode = KXSafe::stringFor(d, "emojiCode");
        emoji->emojiGif = KXSafe::stringFor(d, "emojiGif");
        icons.push_back(std::move(emoji));
    }
}

double KXEmojiM::pageWidth() {
    return 0.34 * ui::Screen::main().longSide();
}

int64_t KXEmojiM::countOneLine() const {
    double quotient = (norms_.spaceHorizontalMin + pageWidth() - 2 * norms_.spaceBoard) /
                      (norms_.spaceHorizontalMin + norms_.boardWH);
    float single = static_cast<float>(quotient);
    if (!std::isfinite(single) || single < 0) return 0;
    return static_cast<int64_t>(std::floor(single));
}

int64_t KXEmojiM::countOnePage() const {
    return countOneLine() * static_cast<int64_t>(norms_.lines);
}

int64_t KXEmojiM::countPageAll() const {
    int64_t perPage = countOnePage();
    // A page too narrow for one cell has no pages (instead of dividing by zero).
    if (perPage <= 0) return 0;
    return static_cast<int64_t>(std::ceil(static_cast<float>(icons.size()) / static_cast<float>(perPage)));
}

int64_t KXEmojiM::countPageIndex(int64_t index) const {
    int64_t perPage = countOnePage();
    int64_t count = static_cast<int64_t>(icons.size());
    if (perPage * (index + 1) <= count) return perPage;
    return count - std::max<int64_t>(index, 0) * perPage;
}

void KXEmojiIconM::setNorms(const KXEmojiNorms&) {
    norms_ = KXEmojiNorms{3, 32.0, 12.0, 20.0, 15.0};
}

int64_t KXEmojiIconM::countOnePage() const {
    return KXEmojiM::countOnePage() - 1;
}

void KXEmojiWnM::setNorms(const KXEmojiNorms&) {
    norms_ = KXEmojiNorms{2, 60.0, 12.0, 5.0, 15.0};
}

void KXEmojiChartletM::setNorms(const KXEmojiNorms&) {
    norms_ = KXEmojiNorms{2, 54.5, 12.0, 20.0, 15.0};
}
