#include "chat/KXEmojiFile.h"

#include <cstdlib>

#include "Network/Barrage/BarrageTool.h"
#include "app/ui/KXAppConfig.h"
#include "app/ui/KXSafe.h"
#include "platform/base/Files.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"

namespace {

Json::Value readResource(const std::string& dir, const std::string& name) {
    Json::Value root;
    auto text = base::readFile(dir + "/" + name + ".json");
    if (!text) return Json::Value();
    std::string error;
    if (!base::parseJson(*text, root, &error)) {
        base::log(base::LogLevel::Warning, "emoji resource " + name + ": " + error);
        return Json::Value();
    }
    return root;
}

// Decodes one UTF-8 code point at s[i]; returns its length (1 for a stray byte).
size_t decodeUtf8(const std::string& s, size_t i, uint32_t& cp) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    if (i + len > s.size()) len = 1;
    if (len == 1) {
        cp = c;
        return 1;
    }
    cp = c & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
        auto cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) {
            cp = c;
            return 1;
        }
        cp = cp << 6 | (cc & 0x3F);
    }
    return len;
}

size_t utf16Length(const std::string& s) {
    size_t units = 0;
    for (size_t i = 0; i < s.size();) {
        uint32_t cp;
        i += decodeUtf8(s, i, cp);
        units += cp >= 0x10000 ? 2 : 1;
    }
    return units;
}

bool isNameChar(uint32_t cp) {
    return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') ||
           (cp >= 0x4E00 && cp <= 0x9FA5);
}

}  // namespace

KXEmojiFile& KXEmojiFile::sharedKXEmojiFile() {
    static KXEmojiFile* instance = [] {
        auto* registry = new KXEmojiFile(defaultResourceDir());
        BarrageTool::setEmojiCodeProvider(
            [registry](const std::string& text) { return registry->getEmojisCodeByText(text); });
        return registry;
    }();
    return *instance;
}

KXEmojiFile::KXEmojiFile(std::string resourceDir) : resourceDir_(std::move(resourceDir)) {}

std::string KXEmojiFile::defaultResourceDir() {
    std::string configured = KXAppConfig::shared().string("chat.resourceDir", "");
    if (!configured.empty()) return configured;
    return base::resourceDir("chat/resources");
}

std::vector<KXEmojiFileM> KXEmojiFile::emojiFiles(const std::string& resourceDir) {
    std::vector<KXEmojiFileM> files;
    Json::Value list = readResource(resourceDir, "EmojiFile");
    if (!list.isArray()) return files;
    for (const auto& d : list) {
        if (!d.isObject()) continue;
        KXEmojiFileM entry;
        entry.path = KXSafe::stringFor(d, "path");
        entry.Id = KXSafe::stringFor(d, "Id");
        entry.disable = KXSafe::boolFor(d, "disable");
        entry.type = KXSafe::integerFor(d, "type");
        entry.locked = KXSafe::boolFor(d, "locked");
        if (entry.isDisable() || entry.path.empty()) continue;
        files.push_back(std::move(entry));
    }
    return files;
}

std::vector<std::shared_ptr<KXEmojiM>> KXEmojiFile::emojiDataSource(const std::string& resourceDir) {
    std::vector<std::shared_ptr<KXEmojiM>> packs;
    for (const auto& entry : emojiFiles(resourceDir)) {
        // A missing pack file still gives a pack, with no name and no emoji.
        Json::Value dict = readResource(resourceDir, entry.path);
        if (!dict.isObject()) dict = Json::Value(Json::objectValue);
        auto pack = KXEmojiM::create(entry.type, dict);
        if (!pack) continue;
        pack->isLocked = entry.locked;
        pack->type = entry.type;
        packs.push_back(std::move(pack));
    }
    return packs;
}

void KXEmojiFile::loadModels() {
    std::call_once(modelsOnce_, [this] { models_ = emojiDataSource(resourceDir_); });
}

void KXEmojiFile::loadDict() {
    std::call_once(dictOnce_, [this] {
        loadModels();
        for (const auto& pack : models_)
            for (const auto& emoji : pack->icons) dict_[emoji->emojiText] = emoji;  // later wins
        for (const auto& entry : dict_) texts_.push_back(entry.first);
    });
}

const std::vector<std::shared_ptr<KXEmojiM>>& KXEmojiFile::emojiModels() {
    loadModels();
    return models_;
}

const std::map<std::string, std::shared_ptr<KXEmoji>>& KXEmojiFile::emojiModelsDict() {
    loadDict();
    return dict_;
}

const std::vector<std::string>& KXEmojiFile::emojiTexts() {
    loadDict();
    return texts_;
}

std::shared_ptr<KXEmoji> KXEmojiFile::getEmojiByText(const std::string& text) {
    loadDict();
    auto it = dict_.find(text);
    return it == dict_.end() ? nullptr : it->second;
}

std::vector<std::string> KXEmojiFile::bracketedNames(const std::string& text) {
    std::vector<std::string> names;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '[') {
            uint32_t cp;
            i += decodeUtf8(text, i, cp);
            continue;
        }
        size_t j = i + 1;
        size_t nameChars = 0;
        uint32_t cp = 0;
        while (j < text.size()) {
            size_t len = decodeUtf8(text, j, cp);
            if (!isNameChar(cp)) break;
            j += len;
            ++nameChars;
        }
        if (nameChars > 0 && j < text.size() && text[j] == ']') {
            names.push_back(text.substr(i, j + 1 - i));
            i = j + 1;
        } else {
            ++i;
        }
    }
    return names;
}

int64_t KXEmojiFile::getEmojisCodeByText(const std::string& text) {
    if (utf16Length(text) < 4) return 0;
    int64_t mask = 0;
    for (const auto& name : bracketedNames(text)) {
        auto emoji = getEmojiByText(name);
        if (!emoji) continue;
        int64_t code = KXSafe::integerOf(Json::Value(emoji->emojiCode));
        if (code > 0) mask |= code;
    }
    return mask;
}

std::string KXEmojiFile::filterEmojiTextByText(const std::string& text) {
    std::string out = text;
    for (const auto& emojiText : emojiTexts()) {
        if (emojiText.empty()) continue;
        for (size_t at = out.find(emojiText); at != std::string::npos; at = out.find(emojiText, at))
            out.erase(at, emojiText.size());
    }
    return out;
}
