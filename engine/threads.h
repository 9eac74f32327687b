// Language threads: virtual-machine contexts that take turns between
// instructions on the host's one thread. The base thread is the one commands
// run in; every other thread keeps a ThreadRecord at the head of a heap block
// that also holds its timer state and its stacks.
#pragma once
#include <cstdint>

#include "engine/context.h"
#include "engine/opcodes.h"

// The running thread's record; null for the base thread.
ThreadRecord* currentThreadRecord(EngineContext* ctx);
ThreadRecord* threadRecordAt(EngineContext* ctx, int32_t index);

// Make `target` current: a record's heap index, 0 for the base thread, -1 to
// let the credit scheduler choose.
void switchThread(EngineContext* ctx, int32_t target);

// Unlink a thread and free its block. Its frames are unwound first, so that
// the local variables they hold go back to the heap.
void removeThread(EngineContext* ctx, int32_t thread);

// Every language thread removed as removeThread removes one; the base thread
// is current afterwards.
void removeAllThreads(EngineContext* ctx);

bool findThread(EngineContext* ctx, int32_t id, int32_t* index);

// Store the instruction pointer, let the scheduler choose; false with the
// pointer reloaded when the thread now current has code, true when nothing
// can run (the base thread is then current).
bool suspendAndSwitch(EngineContext* ctx, const ORVInstr** ip);

// How long the host may wait before it runs the machine again: 0 unless
// the last run ended with the base thread waiting to retry and no thread
// chosen (idleTurn), and 0 while some thread is awake; otherwise the time
// until the nearest sleeping thread wakes, kIdleSecondsUnknown when none
// sleeps on a clock (the host then waits its own shortest nap).
constexpr double kIdleSecondsUnknown = 1e30;
double idleSeconds(EngineContext* ctx);

// Time accounting after an instruction while language threads exist: true
// when the running thread's turn is over.
bool threadTurnOver(EngineContext* ctx);
