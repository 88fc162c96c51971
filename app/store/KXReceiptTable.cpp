#include "app/store/KXReceiptTable.h"

#include <ctime>
#include <memory>
#include <random>

#include "platform/base/Files.h"
#include "platform/base/Log.h"

KXReceiptTable& KXReceiptTable::shared() {
    static std::mutex mutex;
    static std::unique_ptr<KXReceiptTable> table;
    std::lock_guard<std::mutex> lock(mutex);
    const std::string docs = base::documentsDir();
    const std::string path = base::joinPath(base::joinPath(docs, "db"), "kx_models.sqlite");
    if (!table || table->databasePath() != path) {
        table = std::make_unique<KXReceiptTable>(path, base::joinPath(base::joinPath(docs, "dbdata"), kRecordClass));
    }
    return *table;
}

KXReceiptTable::KXReceiptTable(const std::string& databasePath, const std::string& dataDir) : dataDir_(dataDir) {
    base::makeDirs(databasePath.substr(0, databasePath.find_last_of('/')));
    if (!db_.open(databasePath)) base::log(base::LogLevel::Error, "receipt table: cannot open " + databasePath);
}

void KXReceiptTable::setRandom(std::function<uint32_t()> random) {
    std::lock_guard<std::mutex> lock(mutex_);
    random_ = std::move(random);
}

bool KXReceiptTable::ensureTable() {
    if (tableReady_) return true;
    tableReady_ = db_.exec(
        "CREATE TABLE IF NOT EXISTS kx_recharge_receipt "
        "(uid TEXT, orderId TEXT, receipt TEXT, status INTEGER, PRIMARY KEY(orderId))");
    return tableReady_;
}

// "data" + low 20 bits of the time in seconds + low 12 bits of a random number. The name
// space is small, so a name already taken by another row's file is never reused.
std::string KXReceiptTable::newFileName() {
    static std::mt19937 engine{std::random_device{}()};
    for (int attempt = 0; attempt < 64; ++attempt) {
        uint32_t r = random_ ? random_() : engine();
        long seconds = static_cast<long>(std::time(nullptr)) & 0xFFFFF;
        std::string name = "data" + std::to_string(seconds) + std::to_string(static_cast<long>(r & 0xFFF));
        if (!base::fileExists(base::joinPath(dataDir_, name))) return name;
    }
    return {};
}

bool KXReceiptTable::save(const KXReceiptRecord& record) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (record.orderId.empty() || !db_.isOpen() || !ensureTable()) return false;

    std::string oldFile;
    {
        db::Statement q = db_.prepare("SELECT receipt FROM kx_recharge_receipt WHERE orderId = ?");
        if (q && q.bindText(1, record.orderId) && q.step() == db::Statement::Step::Row && !q.columnIsNull(0)) {
            oldFile = q.columnText(0);
        }
    }
    std::string fileName = newFileName();
    if (fileName.empty()) return false;
    std::string bytes(record.receipt.begin(), record.receipt.end());
    if (!base::writeFileAtomic(base::joinPath(dataDir_, fileName), bytes)) return false;

    db::Statement s = db_.prepare("INSERT OR REPLACE INTO kx_recharge_receipt (uid, orderId, receipt, status) VALUES (?, ?, ?, ?)");
    bool ok = s && (record.uid.empty() ? s.bindNull(1) : s.bindText(1, record.uid)) && s.bindText(2, record.orderId) &&
              s.bindText(3, fileName) && s.bindInt64(4, record.status) && s.run();
    if (!ok) {
        base::removeFile(base::joinPath(dataDir_, fileName));
        return false;
    }
    // The row now names the new file; the previous one would only pile up.
    if (!oldFile.empty() && oldFile != fileName && oldFile.find('/') == std::string::npos) {
        base::removeFile(base::joinPath(dataDir_, oldFile));
    }
    return true;
}

KXReceiptRecord KXReceiptTable::readRow(db::Statement& s) {
    KXReceiptRecord r;
    if (!s.columnIsNull(0)) r.uid = s.columnText(0);
    r.orderId = s.columnText(1);
    std::string fileName = s.isValid() && !s.columnIsNull(2) ? s.columnText(2) : std::string();
    // Only a plain file name of our own folder is followed.
    if (!fileName.empty() && fileName.find('/') == std::string::npos && fileName != "." && fileName != "..") {
        if (auto bytes = base::readFile(base::joinPath(dataDir_, fileName))) r.receipt.assign(bytes->begin(), bytes->end());
    }
    r.status = s.columnInt64(3);
    return r;
}

std::vector<KXReceiptRecord> KXReceiptTable::search(const KXReceiptFilter& filter) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<KXReceiptRecord> out;
    if (!db_.isOpen() || !ensureTable()) return out;
    static const char* kSelect = "SELECT uid, orderId, receipt, status FROM kx_recharge_receipt";
    std::string sql = kSelect;
    switch (filter.op) {
        case KXReceiptFilter::Op::All: break;
        case KXReceiptFilter::Op::StatusIs: sql += " WHERE status = ?"; break;
        case KXReceiptFilter::Op::StatusIsNot: sql += " WHERE status <> ?"; break;
    }
    sql += " ORDER BY rowid";
    db::Statement s = db_.prepare(sql);
    if (!s) return out;
    if (filter.op != KXReceiptFilter::Op::All) s.bindInt64(1, filter.status);
    while (s.step() == db::Statement::Step::Row) out.push_back(readRow(s));
    return out;
}

std::optional<KXReceiptRecord> KXReceiptTable::find(const std::string& orderId) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!db_.isOpen() || !ensureTable()) return std::nullopt;
    db::Statement s = db_.prepare("SELECT uid, orderId, receipt, status FROM kx_recharge_receipt WHERE orderId = ?");
    if (!s || !s.bindText(1, orderId) || s.step() != db::Statement::Step::Row) return std::nullopt;
    return readRow(s);
}
