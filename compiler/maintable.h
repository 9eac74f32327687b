// The engine's main table of built-ins: the rows of the "!ORV" group
// (libraries, sandbox, str2obj, introspection, dumpvar, and map2int, which
// the wiring hands over from the operator subsystems), the debugger's
// "@debug" group and the profiler's "@profile" group.
#pragma once

#include "engine/builtin.h"

// The rows a host places behind its own "!ORV" header and the library rows
// (sandbox, sandboxtrust, str2obj): from info on. Ended by an empty row.
const BuiltinEntry* engineMainRows();

// The whole table for hosts without rows of their own (tests, tools):
// "!ORV", the library rows, then engineMainRows(). Ended by an empty row.
const BuiltinEntry* engineBuiltinTable();
