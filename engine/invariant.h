// Internal consistency checks. ORV_INVARIANT(cond) states a fact that holds
// unless the engine itself is wrong: a depth or index that its callers have
// already checked, a frame chain that leads back to the bottom frame, a heap
// block that is still in use. In the Debug and sanitizer builds (ORV_CHECKED,
// set by the build) a false condition prints its file, line and text and
// aborts; in every other build the check is compiled out and the condition is
// not evaluated. Errors that a user or a host can cause are never invariants:
// they keep their status returns.
#pragma once

#if defined(ORV_CHECKED)
#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void invariantFailed(const char* file, int line, const char* condition) {
  std::fprintf(stderr, "%s:%d: engine invariant failed: %s\n", file, line, condition);
  std::abort();
}

#define ORV_INVARIANT(cond) ((cond) ? (void)0 : invariantFailed(__FILE__, __LINE__, #cond))
#else
// sizeof keeps the names in the condition used without evaluating it.
#define ORV_INVARIANT(cond) ((void)sizeof(!(cond)))
#endif
