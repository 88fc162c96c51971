#pragma once
// The search keyword history: newest first, at most ten, kept in an archive file in the
// documents folder (KXIOSApp/KXSearchHistory.data).
#include <mutex>
#include <string>
#include <vector>

class KXSearchHistoryTool {
public:
    static constexpr size_t kMaxItems = 10;

    // The store of the documents folder (reopened when the folder changes).
    static KXSearchHistoryTool& sharedKXSearchHistoryTool();
    // A store on its own file (tests); reads the file now.
    explicit KXSearchHistoryTool(std::string path);

    std::vector<std::string> historys() const;
    // Moves (or adds) the word to the front, keeps the first ten, rewrites the file.
    // An empty word is ignored.
    void saveHistoryWithWord(const std::string& word);
    // Removes the word and rewrites the file; nothing when it is not listed.
    void deleteHistoryWithWord(const std::string& word);
    void clearHistorys();

    static std::string defaultPath();
    const std::string& path() const { return path_; }

private:
    void write();

    mutable std::mutex mutex_;
    std::string path_;
    std::vector<std::string> items_;
};
