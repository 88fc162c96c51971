#pragma once
// Thin layer over POSIX threads: every engine thread starts through TammCreateThread; joins,
// sleeps, the engine clock and raw recursive mutexes.
#include <pthread.h>

#include <cstdint>

typedef void* (*TammThreadFunc)(void*);

// Starts a joinable thread; stores its handle when `handle` is not null. 0 or -1.
int TammCreateThread(pthread_t* handle, TammThreadFunc func, void* arg);
// Joins when the handle is set (0 without one); -1 when the join fails.
int TammJoinThread(pthread_t handle, void** exitValue);
// Joins every set handle; -1 when any join failed.
int TammJoinThreads(int count, pthread_t* handles);
int TammSleep(uint32_t ms);

// Engine milliseconds for time-outs, speeds and timers. Monotonic (a wall-clock change moves
// nothing); tests may install their own source.
uint64_t TammGetTickCount();
// Wall-clock microseconds since 1970 (for values that leave the process). 0 or -1.
int TammGetTimeUs(uint64_t* us);

typedef uint64_t (*TammTickSource)();
// Replaces the clock behind TammGetTickCount; null restores the monotonic clock.
void TammSetTickSource(TammTickSource source);
// A manual clock for tests: starts at `startMs` and moves only by TammAdvanceManualTick.
void TammUseManualTick(uint64_t startMs);
void TammAdvanceManualTick(uint64_t ms);

// Raw mutexes of the recursive type. Each 0, or -1 without a mutex or when the call fails.
int TammMutexInit(pthread_mutex_t* mutex);
int TammMutexDestroy(pthread_mutex_t* mutex);
int TammMutexLock(pthread_mutex_t* mutex);
int TammMutexUnlock(pthread_mutex_t* mutex);
