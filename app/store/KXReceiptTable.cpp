/*
 * Stores purchase receipts as a database row per order plus a file with the receipt bytes, the row
 * holding just the file's name. save writes the file before the row and deletes the old file last,
 * so an interruption leaves at worst an unnamed file and not a row pointing at nothing. Such
 * leftovers are swept when the table is first used. The public methods take the mutex, and the
 * private helpers rely on their caller holding it.
 */
#include "app/store/KXReceiptTable.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <memory>
#include <random>
#include <set>

#include "platform/base/Files.h"
#include "platform/base/Log.h"

namespace {

// Only a plain file name of our own folder is ever followed or removed.
bool isPlainName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

// "data" + digits, or a temporary file of one: the names this table writes.
bool isOwnFileName(const std::string& name) {
    // Accepts "data123" and "data123.tmp" but not "data", "data.tmp" or "data12a". The orphan
    // sweep deletes by this test, so a change to the naming in claimFileName must be matched here.
    std::string stem = name;
    if (stem.size() > 4 && stem.compare(stem.size() - 4, 4, ".tmp") == 0) stem.resize(stem.size() - 4);
    if (stem.size() <= 4 || stem.compare(0, 4, "data") != 0) return false;
    for (size_t i = 4; i < stem.size(); ++i) {
        if (stem[i] < '0' || stem[i] > '9') return false;
    }
    return true;
}

}  // namespace

KXReceiptTable& KXReceiptTable::shared() {
    static std::mutex mutex;
    static std::unique_ptr<KXReceiptTable> table;
    std::lock_guard<std::mutex> lock(mutex);
    const std::string docs = base::documentsDir();
    const std::string path = base::joinPath(base::joinPath(docs, "db"), "kx_models.sqlite");
    // A new documents folder replaces the table object, which ends the life of references handed
    // out earlier.
    if (!table || table->databasePath() != path) {
        table = std::make_unique<KXReceiptTable>(path, base::joinPath(base::joinPath(docs, "dbdata"), kRecordClass));
    }
    return *table;
}

KXReceiptTable::KXReceiptTable(const std::string& databasePath, const std::string& dataDir) : dataDir_(dataDir) {
    base::makeDirs(databasePath.substr(0, databasePath.find_last_of('/')));
    if (!db_.open(databasePath)) {
        base::log(base::LogLevel::Error, "receipt table: cannot open " + databasePath);
        // The object stays usable after a failed open: save and setStatus return false, and
        // lookups come back empty.
        return;
    }
    // A saved receipt may be the only copy of a paid purchase: every commit reaches the disk.
    db_.exec("PRAGMA synchronous=FULL;");
}

void KXReceiptTable::setRandom(std::function<uint32_t()> random) {
    // save calls random_ under this same lock, so the generator is not swapped in the middle of a
    // call.
    std::lock_guard<std::mutex> lock(mutex_);
    random_ = std::move(random);
}

bool KXReceiptTable::ensureTable() {
    // Once creation has succeeded the flag skips both it and the sweep for the life of this
    // object. A failure leaves it false, so the next call tries again.
    if (tableReady_) return true;
    tableReady_ = db_.exec(
        "CREATE TABLE IF NOT EXISTS kx_recharge_receipt "
        "(uid TEXT, orderId TEXT, receipt TEXT, status INTEGER, PRIMARY KEY(orderId))");
    if (tableReady_) removeOrphanFiles();
    return tableReady_;
}

// Deletes files of this table's naming that no row mentions. It runs under the caller's lock
// before the first save of this object claims a name, so it cannot take a file that save is still
// writing.
void KXReceiptTable::removeOrphanFiles() {
    std::set<std::string> named;
    db::Statement s = db_.prepare("SELECT receipt FROM kx_recharge_receipt");
    if (!s) return;
    while (true) {
        auto step = s.step();
        if (step == db::Statement::Step::Error) return;  // unsure what is named: keep every file
        if (step == db::Statement::Step::Done) break;
        if (!s.columnIsNull(0)) named.insert(s.columnText(0));
    }
    DIR* dir = ::opendir(dataDir_.c_str());
    if (!dir) return;
    // Names are collected first and removed after closedir, so the folder does not change while it
    // is being read.
    std::vector<std::string> orphans;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (isOwnFileName(name) && !named.count(name)) orphans.push_back(name);
    }
    ::closedir(dir);
    for (const auto& name : orphans) base::removeFile(base::joinPath(dataDir_, name));
}

// "data" + low 20 bits of the time in seconds + low 12 bits of a random number. The name
// space is small, so the name is claimed by creating the file exclusively: a name another
// row's file (or a file being written) holds is never reused.
std::string KXReceiptTable::claimFileName() {
    static std::mt19937 engine{std::random_device{}()};
    for (int attempt = 0; attempt < 64; ++attempt) {
        uint32_t r = random_ ? random_() : engine();
        // At time 1700000000 the low 20 bits are 258304, and a random 5000 keeps 904, giving
        // "data258304904". The parts are not padded, so 12 with 345 and 123 with 45 both give
        // "data12345"; the exclusive create settles such clashes.
        long seconds = static_cast<long>(std::time(nullptr)) & 0xFFFFF;
        std::string name = "data" + std::to_string(seconds) + std::to_string(static_cast<long>(r & 0xFFF));
        const std::string path = base::joinPath(dataDir_, name);
        // A temporary file beside the name means that the name is in use, even if the final file
        // does not exist.
        if (base::fileExists(path + ".tmp")) continue;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        // Only a taken name is worth another try. Other errors, such as a folder that cannot be
        // written, would repeat, so the caller gets an empty name.
        if (errno != EEXIST) break;
    }
    return {};
}

bool KXReceiptTable::save(const KXReceiptRecord& record) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (record.orderId.empty() || !db_.isOpen() || !ensureTable()) return false;

    // Read before the insert, which replaces the row and with it the old name. The name can equal
    // the new one when the old file had vanished and its name was claimed again; the comparison at
    // the end then keeps the new file from being deleted.
    std::string oldFile;
    {
        db::Statement q = db_.prepare("SELECT receipt FROM kx_recharge_receipt WHERE orderId = ?");
        if (q && q.bindText(1, record.orderId) && q.step() == db::Statement::Step::Row && !q.columnIsNull(0)) {
            oldFile = q.columnText(0);
        }
    }
    // Owner-only like the files in it; made again if something took it away.
    if (!base::makeDirs(dataDir_) || ::chmod(dataDir_.c_str(), 0700) != 0) return false;
    std::string fileName = claimFileName();
    if (fileName.empty()) return false;
    const std::string path = base::joinPath(dataDir_, fileName);
    std::string bytes(record.receipt.begin(), record.receipt.end());
    if (!base::writeFileAtomic(path, bytes)) {
        // The claimed name already exists as an empty file, so it has to be removed when writing
        // fails.
        base::removeFile(path);
        return false;
    }

    // orderId is the primary key, so saving an order again replaces its row. The replacement is
    // inserted anew and moves to the end of the rowid order that search uses.
    db::Statement s = db_.prepare("INSERT OR REPLACE INTO kx_recharge_receipt (uid, orderId, receipt, status) VALUES (?, ?, ?, ?)");
    // An empty uid is stored as NULL, which the UnconfirmedFor filter matches for any user.
    bool ok = s && (record.uid.empty() ? s.bindNull(1) : s.bindText(1, record.uid)) && s.bindText(2, record.orderId) &&
              s.bindText(3, fileName) && s.bindInt64(4, record.status) && s.run();
    if (!ok) {
        base::removeFile(path);
        return false;
    }
    // The row now names the new file; the previous one would only pile up.
    if (oldFile != fileName && isPlainName(oldFile)) base::removeFile(base::joinPath(dataDir_, oldFile));
    return true;
}

// Status 1 is final here: an order at 1 stays there when another status is passed, because the
// second statement skips it. Setting 1 has no such condition.
bool KXReceiptTable::setStatus(const std::string& orderId, int64_t status) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (orderId.empty() || !db_.isOpen() || !ensureTable()) return false;
    // A late failure never undoes a confirmation.
    db::Statement s = db_.prepare(status == 1 ? "UPDATE kx_recharge_receipt SET status = ? WHERE orderId = ?"
                                              : "UPDATE kx_recharge_receipt SET status = ? WHERE orderId = ? AND status <> 1");
    return s && s.bindInt64(1, status) && s.bindText(2, orderId) && s.run();
}

// Expects the columns in the order uid, orderId, receipt, status, so the SELECTs in search and
// find must keep it. A receipt file that cannot be read leaves the bytes empty but still returns
// the row.
KXReceiptRecord KXReceiptTable::readRow(db::Statement& s) {
    KXReceiptRecord r;
    if (!s.columnIsNull(0)) r.uid = s.columnText(0);
    r.orderId = s.columnText(1);
    std::string fileName = !s.columnIsNull(2) ? s.columnText(2) : std::string();
    if (isPlainName(fileName)) {
        if (auto bytes = base::readFile(base::joinPath(dataDir_, fileName))) r.receipt.assign(bytes->begin(), bytes->end());
    }
    r.status = s.columnInt64(3);
    return r;
}

std::vector<KXReceiptRecord> KXReceiptTable::search(const KXReceiptFilter& filter) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<KXReceiptRecord> out;
    if (!db_.isOpen() || !ensureTable()) return out;
    std::string sql = "SELECT uid, orderId, receipt, status FROM kx_recharge_receipt";
    switch (filter.op) {
        case KXReceiptFilter::Op::All: break;
        case KXReceiptFilter::Op::StatusIs: sql += " WHERE status = ?"; break;
        case KXReceiptFilter::Op::StatusIsNot: sql += " WHERE status <> ?"; break;
        case KXReceiptFilter::Op::UnconfirmedFor:
            // For uid "a" this returns rows with status 0 that belong to "a" or to nobody, and
            // leaves out statuses 1 and 2 whoever owns them.
            sql += " WHERE status NOT IN (1, 2) AND (uid = ? OR uid IS NULL OR uid = '')";
            break;
    }
    sql += " ORDER BY rowid";
    db::Statement s = db_.prepare(sql);
    if (!s) return out;
    // Mirrors the switch above: an operation that adds a placeholder to the SQL needs its bind
    // here. The loop below stops at the first step that is not a row, so an error part way returns
    // the rows read so far.
    switch (filter.op) {
        case KXReceiptFilter::Op::All: break;
        case KXReceiptFilter::Op::StatusIs:
        case KXReceiptFilter::Op::StatusIsNot: s.bindInt64(1, filter.status); break;
        case KXReceiptFilter::Op::UnconfirmedFor: s.bindText(1, filter.uid); break;
    }
    while (s.step() == db::Statement::Step::Row) out.push_back(readRow(s));
    return out;
}

std::optional<KXReceiptRecord> KXReceiptTable::find(const std::string& orderId) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!db_.isOpen() || !ensureTable()) return std::nullopt;
    db::Statement s = db_.prepare("SELECT uid, orderId, receipt, status FROM kx_recharge_receipt WHERE orderId = ?");
    // An unknown order, a failed bind and a failed step all give nullopt, so the caller cannot
    // tell them apart.
    if (!s || !s.bindText(1, orderId) || s.step() != db::Statement::Step::Row) return std::nullopt;
    return readRow(s);
}
