#pragma once
// One data file of a task's content on disk. While unfinished it carries the suffix ".!mv";
// writes are positioned, flushed before they return and serialised by the file's lock; reads
// open a handle of their own, so they need no lock and work while the file is closed.
#include <cstdint>
#include <cstdio>
#include <string>

#include "p2p/core/base/Lock.h"

class CTammFile {
public:
    static constexpr const char* kTempSuffix = ".!mv";

    // No file is touched. `finished` false: the path on disk is `path` + ".!mv".
    CTammFile(const std::string& path, int64_t fileSize, bool finished);
    virtual ~CTammFile();
    CTammFile(const CTammFile&) = delete;
    CTammFile& operator=(const CTammFile&) = delete;

    // The size of the complete file, as given at construction.
    virtual int64_t GetFileSize();
    // length; -1 (cannot open or seek, or other error), -2 (the file vanished behind the
    // handle), -3 (no space left).
    virtual int Write(uint64_t offset, const uint8_t* data, uint32_t length);
    // Bytes read (0 to length), or -1 when the file cannot be opened or positioned.
    virtual int Read(uint64_t offset, uint8_t* buffer, uint32_t length);

    // Opens for update, making the folders and a one-byte file first when needed; 0 or -1.
    int Create();
    bool IsExist();
    bool CreateEmptyFile();
    // Drops ".!mv" from the name on disk and here; true when the file now has its final name.
    bool RenameToFinal();
    // Removes the file only while it is unfinished.
    void DeleteTempFile();
    void DeleteFile();
    void Close();
    // Makes what was written durable (before a piece is recorded as held); 0 or -1.
    int Sync();
    // Current path on disk.
    std::string GetPath();
    // Bytes the file occupies on disk (allocated blocks, so holes count nothing); 0 when absent.
    int64_t GetDiskUsage();

private:
    CLock m_lock;  // guards the fields below; recursive because Write calls Create
    std::string m_path;
    int64_t m_fileSize;
    FILE* m_file = nullptr;
};
