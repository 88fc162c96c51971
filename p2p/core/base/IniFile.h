#pragma once
// The engine's INI file (NxNetCfg.ini): one key of one section read or written straight on disk.
// The reader compares names exactly; the writer ignores case and treats "//" as a comment.
#include <string>

// Length of the value copied into `buffer` (cut to size - 1, terminated); 0 when the key is
// missing (the default is copied) or the file cannot be opened (the buffer is left as it was).
int TammGetPrivateProfileString(const char* section, const char* key, const char* defaultText, char* buffer,
                                int size, const char* path);
// The value as an integer (atoi), or `defaultValue` when the key is missing or the file unreadable.
int TammGetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* path);
// Replaces the key's line, inserts it at the end of its section, or appends the section; the rest
// of the file is kept byte for byte. The file is replaced atomically. 1 written, 0 failed.
int TammWritePrivateProfileString(const char* section, const char* key, const char* value, const char* path);

// Remove leading (trailing) characters of `set`, in place.
void TammTrimLeft(char* text, const char* set);
void TammTrimRight(char* text, const char* set);

// The same rules over text in memory (no I/O), for the functions above and for tests.
bool IniFindValue(const std::string& text, const char* section, const char* key, std::string* value);
std::string IniApplyWrite(const std::string& text, const char* section, const char* key, const char* value);

// Binds the profile functions to one file.
class CIniFile {
public:
    CIniFile() = default;
    explicit CIniFile(const char* path);
    virtual ~CIniFile() = default;

    // A null path changes nothing.
    void SetPath(const char* path);
    const std::string& Path() const { return m_path; }
    int GetString(const char* section, const char* key, char* buffer, int size);
    int GetInt(const char* section, const char* key, int defaultValue);
    bool WriteString(const char* section, const char* key, const char* value);

private:
    std::string m_path;
};
