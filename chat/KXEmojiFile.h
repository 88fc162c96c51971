#pragma once
// The emoji-pack registry: the pack list and every pack's emoji, read from the app's
// resource files (chat/resources: "EmojiFile.json" and one file per pack), loaded on first
// use and kept for the run. Serves the keyboard, the chat list, the chat client's emoji mask
// and the stripping of emoji texts from flying barrage.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "chat/KXEmoji.h"
#include "chat/KXEmojiFileM.h"
#include "chat/KXEmojiM.h"

class KXEmojiFile {
public:
    // The one registry. Creating it also hands getEmojisCodeByText to the chat client, which
    // needs it for the mask of outgoing lines.
    static KXEmojiFile& sharedKXEmojiFile();

    // A registry over another resource folder (tests).
    explicit KXEmojiFile(std::string resourceDir);
    KXEmojiFile(const KXEmojiFile&) = delete;
    KXEmojiFile& operator=(const KXEmojiFile&) = delete;

    // Where the resources are: setting "chat.resourceDir", else base::resourceDir("chat/resources")
    // (source tree, beside the executable, or its install prefix).
    static std::string defaultResourceDir();

    const std::vector<std::shared_ptr<KXEmojiM>>& emojiModels();
    const std::map<std::string, std::shared_ptr<KXEmoji>>& emojiModelsDict();
    const std::vector<std::string>& emojiTexts();

    // The emoji whose text is exactly this (case-sensitive), or null.
    std::shared_ptr<KXEmoji> getEmojiByText(const std::string& text);
    // OR of the positive codes of the known emoji texts in the text; 0 for under 4 characters.
    int64_t getEmojisCodeByText(const std::string& text);
    // The text with every known emoji text removed.
    std::string filterEmojiTextByText(const std::string& text);

    // The kept pack-list entries and freshly loaded packs; both read the files each call.
    static std::vector<KXEmojiFileM> emojiFiles(const std::string& resourceDir = defaultResourceDir());
    static std::vector<std::shared_ptr<KXEmojiM>> emojiDataSource(const std::string& resourceDir = defaultResourceDir());

    // Every "[name]" run the emoji pattern matches (ASCII letters, digits, U+4E00..U+9FA5).
    static std::vector<std::string> bracketedNames(const std::string& text);

private:
    void loadModels();
    void loadDict();

    std::string resourceDir_;
    std::once_flag modelsOnce_;
    std::once_flag dictOnce_;
    std::vector<std::shared_ptr<KXEmojiM>> models_;
    std::map<std::string, std::shared_ptr<KXEmoji>> dict_;
    std::vector<std::string> texts_;
};
