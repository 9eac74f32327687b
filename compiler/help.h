// help and lookfor: documentation taken from source texts.
//
// help prints the comment block that follows a function's header line (and
// its "..." continuation lines): consecutive lines that start with "%" or
// "//" (after blanks and tabs), printed without the comment sign, or one
// "/*" ... "*/" block, printed line by line from each line's first non-blank
// character with runs of empty lines shown as one; an empty line follows.
// Without such a block the entry of the name in a help file is printed.
//
// Help files are read through the "+readlib" hooks as name + ".hlp", without
// include expansion. An entry starts with a line whose first column holds a
// character other than a blank or a tab, outside "//" comment lines and
// "/*" ... "*/" blocks; its name is that line's first word (optionally
// "class::name"), and its text runs to the next entry. The engine's own
// functions are documented in "ORV.hlp", a registered row in the file named
// after its group (the last group header before the row, without its first
// character), a user function in the file named after its library.
//
// No row of the engine's tables reaches these bodies; a host or extension
// that wants them registers a row for each (help with 0 or 1 input and 0 or
// 1 output, lookfor with 1 input).
#pragma once
#include <cstdint>

#include "engine/builtin.h"
#include "engine/context.h"

// help: without input, with an output true, else the two lines of how to use
// help and lookfor. help(name): the help found for name, looked up as a user
// function from the running frame's library, then as a registered row, an
// opcode function or any other name in its help file, then in "ORV.hlp" when
// the entry is missing from another help file (a missing help file ends the
// search). Nothing found: "Sorry, no help about <name>". With an output the
// answer is whether help was found. A call as a statement leaves Void. The
// text accessor's status (42 for a value that is no text) and help-file read
// errors other than a missing file are answered.
[[nodiscard]] int32_t helpBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);

// lookfor(word): one line per function or help entry whose name or first
// comment line contains the word, ignoring the case of ASCII letters:
// [class "::"] name, blanks up to column 10 (names of 10 or more characters:
// up to the next column 14 + 4k), the comment line. Searched: the public
// functions of every loaded library (its ".orl" text read again), every
// library's help file, the help file of each group of the registered tables
// (each once, ORV excepted), then "ORV.hlp". The break keys stop the search
// early. A call as a statement leaves Void.
[[nodiscard]] int32_t lookforBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
