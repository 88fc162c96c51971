#pragma once
// Between the engine API and the task manager: admitting a download task within the space
// limit, giving way to it by deleting the oldest other task, and carrying a status request to
// the task manager (task state) and the message pool (traffic).
#include <cstdint>
#include <string>

#include "p2p/core/base/Hash.h"

// The task manager's result (2 existing task, 1 or 0 new task, negative failure), or -1 when a
// new task's row cannot be stored. Then, while the tasks together occupy more than the space
// limit on disk, the oldest other task is deleted.
int AddTaskCheckSpace(const HASH& hash, const std::string& path, int32_t type, const std::string& orgUrl,
                      const std::string& keyUrl, const std::string& refUrl);
// Deletes the held task with the oldest make time, never `keep` nor a task whose full-file copy
// is pending. 0 with the bytes it occupied on disk in `freed` (when given); -1 when the table
// cannot be read or no task qualifies.
int DeleteOldTaskExceptHash(const HASH& keep, int64_t* freed);
// 1 run, 2 pause, 3 stop, 4 run this and pause the others; with `all` only 1 and 2 (every task).
// 0.
int SetTaskStatus(const HASH& hash, int32_t status, bool all);
