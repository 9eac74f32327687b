// The library path, the engine's "+readlib" hook, and the sandbox.
//
// Library path: one buffer of 1024 bytes in the program's static data (not
// in an engine block, so it is shared by every engine of the process): at
// most 1023 characters and a NUL, empty at start. Entries are separated by
// ';'; an empty entry stands for no folder (the bare file name is tried); a
// ';' at the very end adds no entry. The directory separator is one
// character, '/' at start.
//
// A source file is found by trying each entry in turn: entry, the separator
// (unless the entry is empty or already ends with it), the name, the
// extension. A full path of more than kMaxFullPath characters does not name
// the file (that entry counts as "not found"): a path is never cut short,
// so a long name can never open some other, shorter file.
//
// The files are read by a reader that the host supplies as the data word of
// its "+readlib" row (readLibraryHook is that row's function). The engine's
// own reader, readSourceFileFromDisk, serves hosts and tools that have none.
//
// Sandbox: the frame of sandboxed code has its sandbox word (17) set; the
// frames it pushes inherit it unless the called function is trusted (flag
// 0x10 of its CodeBlockHeader). While the word is set, built-ins outside "!"
// groups answer stSecViolation and global and persistent variables
// stSecViolationGlobal (the virtual machine and the variable opcodes apply the
// rule).
#pragma once
#include <cstdint>

#include "engine/builtin.h"
#include "engine/context.h"

constexpr int32_t kLibraryPathCapacity = 1024;  // 1023 characters and a NUL
constexpr int32_t kMaxFullPath = 254;           // characters of a full file path
constexpr int32_t kFullPathBuffer = kMaxFullPath + 1;

// A file reader: reads the file at fullPath, at most capacity bytes, into
// destination and sets *length to the bytes read (0); with a null
// destination only tells whether the file exists (0, *length untouched);
// stFileNotFound when it cannot be opened.
using SourceFileReader = int32_t (*)(const char* fullPath, char* destination, int32_t capacity, int32_t* length);

// ---------------------------------------------------------------------------
// The path

void setPathSeparator(char separator);
char pathSeparator();
// Copies at most 1023 characters (length -1: up to the NUL) and a NUL; a null
// text empties the path.
void setLibraryPath(const char* text, int32_t length);
// Copies the path into buffer without NUL: the characters copied (at most
// capacity and 1024).
int32_t getLibraryPath(char* buffer, int32_t capacity);
// Writes ';' and the text at the path's end, cut at the buffer's end; the
// new length + 1.
[[nodiscard]] int32_t appendLibraryPath(const char* text, int32_t length);

// Tries each entry of the path with reader(fullPath, destination, capacity,
// length) and answers 0 at the first that reads (or finds) the file, else
// 200. name is NUL-terminated; extension may be null. fullPathOut (optional,
// kFullPathBuffer bytes) receives the full path last tried, NUL-terminated.
[[nodiscard]] int32_t searchLibraryPath(const char* name, const char* extension, char* fullPathOut,
                                        SourceFileReader reader, char* destination, int32_t capacity,
                                        int32_t* length);

// The function of the engine's "+readlib" row (the source hook protocol of
// engine/builtin.h): *length := 0, *firstLine := 1, then searchLibraryPath
// with the reader given as the data word (readSourceFileFromDisk when the
// data word is 0).
[[nodiscard]] int32_t readLibraryHook(EngineContext* ctx, const char* name, const char* extension,
                                      char* destination, int32_t capacity, int32_t* length, int32_t* firstLine,
                                      EntryData reader);

// The same search for name + ".m": on failure *length := 0, on success
// *found := 1. Registered by no table.
[[nodiscard]] int32_t searchFunctionFile(EngineContext* ctx, const char* name, char* destination, int32_t capacity,
                                         int32_t* length, int32_t* found, SourceFileReader reader);

// Tries the name alone, then the name with each extension of extensionList
// (extensions that each begin with '.', at most 15 characters each, written
// one after the other, e.g. ".orl.m"); the first full path found, kept in a
// static buffer, or null. No caller in this system.
const char* searchWithExtensions(EngineContext* ctx, const char* name, const char* extensionList,
                                 SourceFileReader reader);

// The engine's reader (the SourceFileReader contract) over the C library's
// files. A path that cannot be opened and ends in ".orl" (at least 5
// characters) is tried once more with ".txt" appended, as the host's reader
// does.
[[nodiscard]] int32_t readSourceFileFromDisk(const char* fullPath, char* destination, int32_t capacity,
                                             int32_t* length);

// ---------------------------------------------------------------------------
// Built-ins

// path, path(text), path(first, second): shows or sets the path. 0 to 2
// inputs, 0 or 1 output (a row of the host's, before its first header).
[[nodiscard]] int32_t pathBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);

// sandbox(source [, variables]): compiles the source text into a new
// restricted frame that runs when the built-in returns; with one output the
// frame returns a structure of its variables. 1 or 2 inputs, 0 or 1 output.
[[nodiscard]] int32_t sandboxBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);

// sandboxtrust(f): marks the user function named by f (text or function
// reference) as trusted, compiling it first when needed. Refused (213) from
// sandboxed code, which could otherwise lift its own restriction. 1 input,
// no output.
[[nodiscard]] int32_t sandboxtrustBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
