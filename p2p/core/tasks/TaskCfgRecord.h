#pragma once
// One row of the task table: what a task keeps about itself between runs of the engine.
#include <cstdint>
#include <string>

#include "p2p/core/base/Hash.h"

struct TaskCfgRecord {
    HASH hash;                 // the task's identity
    int64_t maketime = 0;      // seconds since 1970 when the task was made
    uint8_t status = 1;        // 1 running, 2 paused, 3 stopped
    uint8_t type = 0;          // task kind (1, 2, 3, 4, 12 to 15)
    std::string filepath;      // data path (relative to the download folder once stored)
    std::string metafile;      // metainfo path given at creation
    uint8_t bckeckkey = 0;     // check-key flag kept with the row
    std::string refurl;        // referer of every HTTP request of the task
    std::string httporgurl;    // the file's (or playlist's) source URL
    std::string httpkeyurl;    // the URL the task is known by
    uint8_t copyfullfile = 0;  // the whole file is wanted, to be copied to copypath
    uint8_t copystatus = 0;    // progress of that copy (1 done)
    std::string copypath;      // where the copy goes
};
