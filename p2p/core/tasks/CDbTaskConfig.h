#pragma once
// The task table on disk: one SQLite row per task in table TaskCfg. One connection, one lock,
// one statement per call; every value goes in through a bound parameter.
#include <string>
#include <vector>

#include "p2p/core/base/Lock.h"
#include "p2p/core/tasks/TaskLinks.h"

struct sqlite3;

class CDbTaskConfig : public ITaskConfigStore {
public:
    static CDbTaskConfig* Instance();
    static void FreeInstance();

    CDbTaskConfig();
    ~CDbTaskConfig() override;

    // Opens (creating when missing) the database file and its table; 0 or the library's code.
    int OpenDataBase(const std::string& path);
    void CloseDataBase();
    bool IsOpen() override;

    bool BeginTransaction() override;
    bool CommitTransaction() override;
    // The library's result code (0 success); without an open file the misuse code.
    int DeleteTask(const HASH& hash) override;
    int AddTask(const TaskCfgRecord& row) override;
    // Rewrites status, bckeckkey, type, httporgurl and the copy columns of the row's hash.
    int UpdateTask(const TaskCfgRecord& row) override;
    // Appends every row; 0, or the code of a query that cannot be prepared.
    int GetAllTask(std::vector<TaskCfgRecord>& rows) override;

private:
    bool Exec(const char* sql);

    sqlite3* m_db = nullptr;
    CLock m_lock;
};
