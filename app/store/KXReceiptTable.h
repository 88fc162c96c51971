#pragma once
// The local table of purchase receipts (kx_recharge_receipt): one row per order id, kept until
// the service has confirmed it. Receipt bytes live in owner-only files under
// dbdata/<record class>/ and the row holds the file name. Every save is synced to disk before
// it returns. Queries are typed: no SQL text comes from the caller.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/Database.h"

struct KXReceiptRecord {
    std::string uid;               // the buyer ("" in rows written before buyers were kept)
    std::string orderId;           // primary key
    std::vector<uint8_t> receipt;  // the store receipt
    int64_t status = -1;           // -1 stored, 0 last submission failed, 1 confirmed
};

// Which rows a search returns.
struct KXReceiptFilter {
    enum class Op { All, StatusIs, StatusIsNot, UnconfirmedFor };
    Op op = Op::All;
    int64_t status = 0;
    std::string uid;

    static KXReceiptFilter all() { return {}; }
    static KXReceiptFilter statusIs(int64_t s) { return {Op::StatusIs, s, {}}; }
    static KXReceiptFilter statusIsNot(int64_t s) { return {Op::StatusIsNot, s, {}}; }
    // Rows not confirmed yet (status neither 1 nor 2) bought by uid, or by nobody recorded.
    static KXReceiptFilter unconfirmedFor(const std::string& uid) { return {Op::UnconfirmedFor, 0, uid}; }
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

    // Insert or replace by orderId; the receipt goes to a new file first. False on an empty
    // orderId or any write error (the old row then stays as it was).
    bool save(const KXReceiptRecord& record);
    // Sets the status of a stored row, keeping its receipt file. A confirmed row (1) stays
    // confirmed whatever later answer arrives. False when the update could not run.
    bool setStatus(const std::string& orderId, int64_t status);
    // Rows matching the filter, in table order, receipts loaded from their files.
    std::vector<KXReceiptRecord> search(const KXReceiptFilter& filter);
    std::optional<KXReceiptRecord> find(const std::string& orderId);

    // Random source of the file names (tests); null restores the default.
    void setRandom(std::function<uint32_t()> random);

    const std::string& databasePath() const { return db_.path(); }
    const std::string& dataDir() const { return dataDir_; }

private:
    bool ensureTable();
    // Removes receipt files no row names (left by a save cut short or by an older save).
    void removeOrphanFiles();
    // A fresh file name in dataDir, claimed by creating the file; "" when none could be made.
    std::string claimFileName();
    KXReceiptRecord readRow(db::Statement& s);

    std::mutex mutex_;
    db::Database db_;
    std::string dataDir_;
    bool tableReady_ = false;
    std::function<uint32_t()> random_;
};
