/*
 * Keeps one data file open for update and follows it from its temporary name to its final one.
 * Write opens the handle on demand through Create and drops it on failure, so the next Write
 * starts with a fresh open. Renaming and deleting close the handle first, and m_path then decides
 * which name later calls use. Methods that take the lock call one another while holding it, which
 * works only because it is recursive.
 */
#include "p2p/core/tasks/CTammFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "p2p/core/base/tamm_file.h"
#include "p2p/core/base/tamm_log.h"

CTammFile::CTammFile(const std::string& path, int64_t fileSize, bool finished)
    : m_path(finished ? path : path + kTempSuffix), m_fileSize(fileSize) {
    TammWriteLog(0, "$$$$$$$$$$$$$File size:%lld\n", (long long)fileSize);
}

CTammFile::~CTammFile() { Close(); }

int64_t CTammFile::GetFileSize() { return m_fileSize; }

int CTammFile::Create() {
    CAutoLock guard(&m_lock);
    if (m_file) return 0;
    size_t slash = m_path.rfind('/');
    // The root folder and a bare file name leave no folder to make: "/a" has its slash at 0, "a"
    // has none.
    if (slash != std::string::npos && slash > 0) TammMkdir(m_path.substr(0, slash).c_str());
    if (!IsExist()) {
        TammWriteLog(0, "file not exist and create it\n");
        CreateEmptyFile();
    }
    // "e": the handle does not leak into child processes.
    m_file = fopen(m_path.c_str(), "rb+e");
    if (!m_file) return -1;
    TammWriteLog(0, "CTammFile::Create() ok %s\n", m_path.c_str());
    return 0;
}

bool CTammFile::IsExist() {
    CAutoLock guard(&m_lock);
    return access(m_path.c_str(), F_OK) == 0;
}

bool CTammFile::CreateEmptyFile() {
    CAutoLock guard(&m_lock);
    // Mode "wb+" truncates, so calling this on a file that already holds data loses it; Create
    // calls it only after IsExist says no.
    FILE* file = fopen(m_path.c_str(), "wb+e");
    if (!file) return false;
    fputc('0', file);
    fflush(file);
    fclose(file);
    return true;
}

int CTammFile::Write(uint64_t offset, const uint8_t* data, uint32_t length) {
    CAutoLock guard(&m_lock);
    if (!m_file && Create() != 0) return -1;
    if (offset > uint64_t(INT64_MAX) || fseeko(m_file, off_t(offset), SEEK_SET) != 0) {
        TammWriteLog(3, "##################CTammFile::seek Fail:offset:%llu,error = %d!!!\n", (unsigned long long)offset,
                     errno);
        Close();
        return -1;
    }
    // The failure branch turns errno into a result code, so a value left by an earlier call must
    // not survive. An empty or null write skips fwrite, keeps errno at 0 and ends as -1.
    errno = 0;
    // One item of `length` bytes gives 1 or 0, so a partly written block counts as a failure.
    size_t items = length && data ? fwrite(data, length, 1, m_file) : 0;
    if (items == 0) {
        int err = errno;
        TammWriteLog(1, "%s(%d)-%s: fwrite %llu error, write %zu, len %u! error: %d\n", "CTammFile.cpp", __LINE__,
                     "Write", (unsigned long long)offset, items, length, err);
        Close();
        if (err == ENOENT) return -2;
        if (err == ENOSPC || err == EDQUOT) return -3;
        return -1;
    }
    if (fflush(m_file) != 0) {
        int err = errno;
        TammWriteLog(1, "fflush file fail %d, len %u, offset %llu\n", err, length, (unsigned long long)offset);
        Close();
        // A flush that ran out of room is the same full disk the write would have met.
        return (err == ENOSPC || err == EDQUOT) ? -3 : -1;
    }
    return int(length);
}

int CTammFile::Read(uint64_t offset, uint8_t* buffer, uint32_t length) {
    std::string path = GetPath();
    if (!buffer || offset > uint64_t(INT64_MAX)) return -1;
    FILE* file = fopen(path.c_str(), "rbe");
    if (!file) return -1;
    if (fseeko(file, off_t(offset), SEEK_SET) != 0) {
        fclose(file);
        return -1;
    }
    // Items of one byte make the result a byte count: a range crossing the end of the file comes
    // back short, one starting past it gives 0.
    size_t n = fread(buffer, 1, length, file);
    fclose(file);
    return int(n);
}

bool CTammFile::RenameToFinal() {
    CAutoLock guard(&m_lock);
    Close();
    // "a.ts.!mv" becomes "a.ts". A file already under its final name has no suffix and gives
    // false. m_path changes only once the rename has succeeded, so after a failure it still names
    // the file on disk.
    size_t at = m_path.find(kTempSuffix);
    if (at == std::string::npos) return false;
    std::string finalPath = m_path.substr(0, at);
    if (rename(m_path.c_str(), finalPath.c_str()) != 0) return false;
    m_path = finalPath;
    return true;
}

void CTammFile::DeleteTempFile() {
    CAutoLock guard(&m_lock);
    Close();
    if (m_path.find(kTempSuffix) != std::string::npos) unlink(m_path.c_str());
}

void CTammFile::DeleteFile() {
    CAutoLock guard(&m_lock);
    Close();
    unlink(m_path.c_str());
}

void CTammFile::Close() {
    CAutoLock guard(&m_lock);
    if (m_file) fclose(m_file);
    // The null marks the file as closed: a second Close does nothing and the next Write opens
    // again.
    m_file = nullptr;
}

int CTammFile::Sync() {
    CAutoLock guard(&m_lock);
    if (!m_file) return 0;
    // fdatasync covers only data that has left the stdio buffer; the fflush in Write has already
    // passed it to the kernel.
    return fdatasync(fileno(m_file)) == 0 ? 0 : -1;
}

std::string CTammFile::GetPath() {
    CAutoLock guard(&m_lock);
    return m_path;
}

int64_t CTammFile::GetDiskUsage() {
    std::string path = GetPath();
    struct stat st{};
    // lstat looks at the link itself, so a symbolic link counts 0. st_blocks is in units of 512
    // bytes: 8 blocks are 4096 bytes.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return int64_t(st.st_blocks) * 512;
}
