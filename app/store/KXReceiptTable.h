#pragma once
// The local table of purchase receipts (kx_recharge_receipt): one row per order id, kept until
// the service has confirmed it. Receipt bytes live in files under dbdata/<record class>/ and
// the row holds the file name. Queries are typed: no SQL text comes from the caller.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/Database.h"

struct KXReceiptRecord {
    std::string uid;               // no writer sets it
    std::string orderId;           // primary key
    std::vector<uint8_t> receipt;  // the store receipt
    int64_t status = -1;           // -1 stored, 0 last submission failed, 1 confirmed
};

// Which rows a search returns.
struct KXReceiptFilter {
    enum class Op { All, StatusIs, StatusIsNot };
    Op op = Op::All;
    int64_t status = 0;

    static KXReceiptFilter all() { return {}; }
    static KXReceiptFilter statusIs(int64_t s) { return {Op::StatusIs, s}; }
    static KXReceiptFilter statusIsNot(int64_t s) { return {Op::StatusIsNot, s}; }
};

class KXReceiptTable {
public:
    static constexpr const char* kTableName = "kx_recharge_receipt";
    static constexpr const char* kRecordClass = "KXRechargeReceiptModel";

    // The shared table in documents folder + "/db/kx_models.sqlite" (reopened when the
    // documents folder changes).
    static KXReceiptTable& shared();
    // A table in databasePath with its receipt files under dataDir.
    KXReceiptTable(const std::string& databasePath, const std::string& dataDir);

    // Insert or replace by orderId; the receipt is written to a new file first. False on an
    // empty orderId or any write error (the old row then stays as it was).
    bool save(const KXReceiptRecord& record);
    // Rows matching the filter, in table order, receipts loaded from their files.
    std::vector<KXReceiptRecord> search(const KXReceiptFilter& filter);
    std::optional<KXReceiptRecord> find(const std::string& orderId);

    // Random source of the file names (tests); null restores the default.
    void setRandom(std::function<uint32_t()> random);

    const std::string& databasePath() const { return db_.path(); }
    const std::string& dataDir() const { return dataDir_; }

private:
    bool ensureTable();
    std::string newFileName();
    KXReceiptRecord readRow(db::Statement& s);

    std::mutex mutex_;
    db::Database db_;
    std::string dataDir_;
    bool tableReady_ = false;
    std::function<uint32_t()> random_;
};
