#include "p2p/front/jni/utils/sched/TaskScheduler.h"

namespace front {

TaskScheduler::~TaskScheduler() = default;

void TaskScheduler::rescheduleDelayedTask(TaskToken& token, int64_t microseconds, TaskFunc* proc, void* clientData) {
  unscheduleDelayedTask(token);
  token = scheduleDelayedTask(microseconds, proc, clientData);
}

}  // namespace front
