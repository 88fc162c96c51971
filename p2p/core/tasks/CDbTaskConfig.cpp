#include "p2p/core/tasks/CDbTaskConfig.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/tamm_string.h"

namespace {
CDbTaskConfig* g_store = nullptr;

const char* kCreate =
    "create table if not exists TaskCfg(hash text primary key,maketime integer,status integer,type integer,"
    "filepath text,metafile text,bckeckkey integer,refurl text,httporgurl text,httpkeyurl text,"
    "copyfullfile integer,copystatus integer,copypath text);";

std::string Column(sqlite3_stmt* st, int i) {
    const unsigned char* text = sqlite3_column_text(st, i);
    return text ? std::string(reinterpret_cast<const char*>(text), size_t(sqlite3_column_bytes(st, i))) : std::string();
}

void BindText(sqlite3_stmt* st, int i, const std::string& text) {
    sqlite3_bind_text(st, i, text.data(), int(text.size()), SQLITE_TRANSIENT);
}

// Prepares `sql`, lets `bind` fill it and runs it to the end; the library's result code.
template <typename Bind>
int Run(sqlite3* db, const char* sql, Bind bind) {
    if (!db) return SQLITE_MISUSE;
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(st);
        return rc;
    }
    bind(st);
    rc = sqlite3_step(st);
    sqlite3_finalize(st);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}
}  // namespace

CDbTaskConfig* CDbTaskConfig::Instance() {
    if (!g_store) g_store = new CDbTaskConfig();
    return g_store;
}

void CDbTaskConfig::FreeInstance() {
    delete g_store;
    g_store = nullptr;
}

CDbTaskConfig::CDbTaskConfig() = default;

CDbTaskConfig::~CDbTaskConfig() { CloseDataBase(); }

int CDbTaskConfig::OpenDataBase(const std::string& path) {
    CAutoLock guard(&m_lock);
    if (m_db) return SQLITE_OK;
    // The records name files and referer, origin and key URLs: the file is the user's own, made
    // so before the library creates it (its journals take the file's mode), and tightened when
    // an earlier run left it readable by others.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        struct stat st{};
        if (fstat(fd, &st) == 0 && (st.st_mode & 077) != 0 && st.st_uid == geteuid()) fchmod(fd, st.st_mode & 0700);
        close(fd);
    }
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                             nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, kCreate, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        TammWriteLog(4, "OpenDataBase %s failed: %s\n", path.c_str(), db ? sqlite3_errmsg(db) : "no memory");
        sqlite3_close(db);
        return rc;
    }
    m_db = db;
    return SQLITE_OK;
}

void CDbTaskConfig::CloseDataBase() {
    CAutoLock guard(&m_lock);
    if (m_db) sqlite3_close(m_db);
    m_db = nullptr;
    TammWriteLog(3, "CloseDataBase\n");
}

bool CDbTaskConfig::IsOpen() {
    CAutoLock guard(&m_lock);
    return m_db != nullptr;
}

bool CDbTaskConfig::Exec(const char* sql) {
    CAutoLock guard(&m_lock);
    if (!m_db) return false;
    char* err = nullptr;
    int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &err);
    sqlite3_free(err);
    return rc == SQLITE_OK;
}

bool CDbTaskConfig::BeginTransaction() { return Exec("BEGIN"); }

bool CDbTaskConfig::CommitTransaction() { return Exec("COMMIT"); }

int CDbTaskConfig::DeleteTask(const HASH& hash) {
    CAutoLock guard(&m_lock);
    const std::string hex = HashToHex(hash);
    int rc = Run(m_db, "delete from TaskCfg where hash = ?1", [&](sqlite3_stmt* st) { BindText(st, 1, hex); });
    if (rc != SQLITE_OK)
        TammWriteLog(4, "DeleteTask Failed!!!Hash:%s,ErrMsg:%s\n", hex.c_str(), sqlite3_errstr(rc));
    else
        TammWriteLog(4, "DeleteTask Hash:%s\n", hex.c_str());
    return rc;
}

int CDbTaskConfig::AddTask(const TaskCfgRecord& row) {
    CAutoLock guard(&m_lock);
    const std::string hex = HashToHex(row.hash);
    int rc = Run(m_db,
                 "insert into TaskCfg(hash,maketime,status,type,filepath,metafile,bckeckkey,refurl,httporgurl,"
                 "httpkeyurl,copyfullfile,copystatus,copypath) values (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13);",
                 [&](sqlite3_stmt* st) {
                     BindText(st, 1, hex);
                     sqlite3_bind_int64(st, 2, row.maketime);
                     sqlite3_bind_int(st, 3, row.status);
                     sqlite3_bind_int(st, 4, row.type);
                     BindText(st, 5, row.filepath);
                     BindText(st, 6, row.metafile);
                     sqlite3_bind_int(st, 7, row.bckeckkey);
                     BindText(st, 8, row.refurl);
                     BindText(st, 9, row.httporgurl);
                     BindText(st, 10, row.httpkeyurl);
                     sqlite3_bind_int(st, 11, row.copyfullfile ? 1 : 0);
                     sqlite3_bind_int(st, 12, row.copystatus);
                     BindText(st, 13, row.copypath);
                 });
    if (rc != SQLITE_OK)
        TammWriteLog(4, "AddTask Failed!!!Hash:%s,ErrMsg:%s\n", hex.c_str(), sqlite3_errstr(rc));
    else
        TammWriteLog(4, "AddTask Hash:%s,Status: %d\n", hex.c_str(), row.status);
    return rc;
}

int CDbTaskConfig::UpdateTask(const TaskCfgRecord& row) {
    CAutoLock guard(&m_lock);
    const std::string hex = HashToHex(row.hash);
    int rc = Run(m_db,
                 "update TaskCfg set status=?1,bckeckkey=?2,type=?3,httporgurl=?4,copyfullfile=?5,copystatus=?6,"
                 "copypath=?7 where hash=?8;",
                 [&](sqlite3_stmt* st) {
                     sqlite3_bind_int(st, 1, row.status);
                     sqlite3_bind_int(st, 2, row.bckeckkey);
                     sqlite3_bind_int(st, 3, row.type);
                     BindText(st, 4, row.httporgurl);
                     sqlite3_bind_int(st, 5, row.copyfullfile ? 1 : 0);
                     sqlite3_bind_int(st, 6, row.copystatus);
                     BindText(st, 7, row.copypath);
                     BindText(st, 8, hex);
                 });
    if (rc != SQLITE_OK)
        TammWriteLog(4, "UpdateTask Failed!!!Hash:%s,Status: %d,ErrMsg:%s\n", hex.c_str(), row.status,
                     sqlite3_errstr(rc));
    else
        TammWriteLog(4, "UpdateTask Hash:%s,Status: %d\n", hex.c_str(), row.status);
    return rc;
}

int CDbTaskConfig::GetAllTask(std::vector<TaskCfgRecord>& rows) {
    CAutoLock guard(&m_lock);
    if (!m_db) return SQLITE_MISUSE;
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(m_db,
                                "select hash,maketime,status,type,filepath,metafile,bckeckkey,refurl,httporgurl,"
                                "httpkeyurl,copyfullfile,copystatus,copypath from TaskCfg;",
                                -1, &st, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(st);
        return rc;
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
        TaskCfgRecord row;
        const std::string hex = Column(st, 0);
        HexToHash(hex.c_str(), row.hash);
        // The whole 64 bits: a make time past 2038 must not come back negative.
        row.maketime = sqlite3_column_int64(st, 1);
        row.status = uint8_t(sqlite3_column_int(st, 2));
        row.type = uint8_t(sqlite3_column_int(st, 3));
        row.filepath = Column(st, 4);
        row.metafile = Column(st, 5);
        row.bckeckkey = uint8_t(sqlite3_column_int(st, 6));
        row.refurl = Column(st, 7);
        row.httporgurl = Column(st, 8);
        row.httpkeyurl = Column(st, 9);
        row.copyfullfile = sqlite3_column_int(st, 10) != 0 ? 1 : 0;
        row.copystatus = uint8_t(sqlite3_column_int(st, 11));
        row.copypath = Column(st, 12);
        rows.push_back(row);
    }
    sqlite3_finalize(st);
    TammWriteLog(4, "GetAllTask Task Num: %d\n", int(rows.size()));
    return 0;
}
