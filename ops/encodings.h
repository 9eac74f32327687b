// The encoding built-ins: base64encode, base64decode, utf8encode,
// utf8decode, md5, and the calendar conversions cal2julian and julian2cal.
//
// md5 of a file descriptor reads everything the descriptor still has. When
// the device has no data yet, md5 keeps its progress on the value stack (the
// digest state, with a Token holding the descriptor above it) and answers
// stRetryLater; the instruction, run again, finds the token and goes on
// reading, so that nothing read is lost.
#pragma once

#include "engine/builtin.h"

// The rows of base64encode to md5 in the "!ORV" group, ended by an empty row.
const BuiltinEntry* encodingRows();
// The rows of cal2julian and julian2cal, ended by an empty row.
const BuiltinEntry* calendarRows();

int32_t md5Builtin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t cal2julianBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
int32_t julian2calBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
