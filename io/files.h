// The file device class: files of the file system as descriptors of the
// stream layer.
//
// fopen opens a file and answers its descriptor; every later stream
// operation on it reaches the class through its four hook rows ("+read",
// "+write", "+fclose", "+iocontrol"), which answer 201 for any descriptor
// that is not one of its open files so that the next device is asked. The
// class keeps a table of 32 open files; at the first fopen it reserves a
// block of descriptors (allocFileIds) whose first 32 numbers are its slots,
// so that a closed file's number serves the next file that gets its slot.
//
// Files go through the C library in binary mode, opened close-on-exec (a
// program the system starts inherits none of them), with 64-bit offsets; a
// position past the int32 range that the stream layer carries is refused
// rather than wrapped. Text mode is done here: a write turns every line end
// (CR, LF, or a CR LF or LF CR pair) into the platform's LF; a read turns
// CR, LF and CR LF into LF, also when the CR and its LF come in two reads.
// Names are encoded by the context's text codec (UTF-8), so non-ASCII names
// name the file the user typed.
//
// FilePolicy: a host may refuse names by level, one level for reading
// modes and one for the others (0 allows all, the default): 1 refuses names
// with a pipe mark, 2 absolute names and "..", 3 any "/" and "..", 4 every
// name. A refusal is 202.
#pragma once
#include <cstdint>

#include "engine/builtin.h"

constexpr int32_t kFileSlots = 32;
constexpr int32_t kFileIdBlock = 1024;

// fopen(name [, mode]): the descriptor, or -1 when the file cannot be opened.
// The mode's first character: r reading, a appending, anything else
// writing; a second character t selects text mode; no mode or '' is "r".
int32_t fopenBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);

int32_t fileWrite(EngineContext* ctx, int32_t fd, const char* bytes, int32_t length, EntryData data);
int32_t fileRead(EngineContext* ctx, int32_t fd, char* buffer, int32_t length, int32_t* count, EntryData data);
int32_t fileClose(EngineContext* ctx, int32_t fd, EntryData data);
// Codes 0 (end of file), 1 to 3 (seek), 4 (tell), 5 (flush output); any
// other code answers 12.
int32_t fileIoControl(EngineContext* ctx, int32_t fd, int32_t code, int32_t* value, EntryData data);

// The class's rows in the "@profile" group: fopen and the four hooks;
// ended by an empty row.
const BuiltinEntry* fileRows();

// For the host: every slot free without closing (the reserved block is
// kept); every open file closed.
void resetFileTable(EngineContext* ctx);
void closeAllFiles(EngineContext* ctx);
void setFilePolicy(int32_t readLevel, int32_t writeLevel);
// enter true: keep the read level and lower it to 1 when above; enter false:
// restore the kept level.
void relaxReadPolicy(bool enter);
// The level check by itself: 0, or 202 when the name is refused.
int32_t checkFilePolicy(int32_t level, const char* name, bool pipeMark);
