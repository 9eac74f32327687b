// The "@thread" group: language threads and binary semaphores.
//
// threadnew starts a function as a new language thread (createThread): the
// thread's one heap block holds its ThreadRecord, its own timer state, its
// data stack and its descriptor stack, laid out for the StackSize option
// (bytes, at least 1024). The function and its arguments move from the
// caller's stacks onto the new ones, after a check that they fit there (a
// thread too small for its arguments is refused, not overrun). Identifiers
// count from 1 and are never given twice; 0 is the base thread, which cannot
// be killed.
//
// threadset builds or amends the option set that a new thread is started
// with: Priority (its scheduling weight is clamp(trunc(Priority) + 21, 1,
// 41)), Sandbox (the thread may call only "!" groups) and StackSize, in that
// order; Running is accepted but left out of the default set. An option
// argument that is neither [] nor a structure is refused.
//
// Nothing here waits inside a call. threadsleep sets the thread's wake time
// on its own timer state and yields (224); semaphorelock on a locked
// semaphore, called to wait, puts its argument back and asks to be run again
// later (222), so that the other threads and the command line go on
// meanwhile. A periodic sleep counts from the time the previous sleep was
// due to end, not from when the thread got to run again, so that a period of
// t wakes the thread every t seconds whatever its loop costs (a wake that
// came late is made up by the next sleep, unless it came a whole period late).
//
// The semaphore table is one heap block of (identifier, count) rows, 8 at
// first and doubled when full; a free row has identifier 0. It is never
// shrunk while the engine lives.
#pragma once
#include <cstdint>

#include "engine/builtin.h"
#include "engine/options.h"

extern const OptionDescriptor kThreadOptions[];

int32_t threadnewBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t threadkillBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t threadsleepBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t threadsetBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t semaphorenewBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t semaphoredeleteBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t semaphorelockBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t semaphoreunlockBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);

// Starts a thread on the top argCount + 1 values of the running thread (the
// function deepest: a name, a function reference or an inline function),
// which move to the new thread's stacks; the function is called there with
// no outputs, names resolved from `library`. The thread goes to the front of
// the list, awake, with credit 0. stVarOverflow when its block does not fit
// the heap; stStackOverflow or stDataOverflow when the values do not fit its
// stacks; the call's own errors. On failure nothing of the new thread is
// left and the values are gone from the caller's stacks.
[[nodiscard]] int32_t createThread(EngineContext* ctx, int32_t stackSize, int32_t library, int32_t argCount,
                                   bool sandbox, int32_t weight, int32_t* id);

// The scheduling weight of a Priority option: clamp(trunc(p) + 21, 1, 41).
int32_t threadWeight(double priority);

// The group's rows: the "@thread" header and its rows; ended by an empty row.
const BuiltinEntry* threadRows();
