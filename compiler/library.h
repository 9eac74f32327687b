// Source libraries: the header scan, use lists, loading, reading sources
// through the source hooks with include expansion, and the source of one
// function.
//
// A library is a text file "name.orl" found along the library path
// (compiler/sandbox.h). At statement level it holds:
//   function header      starts a function; its body runs to the next header,
//                        "endfunction", "public", "private" or "define"
//   define name = expr   a constant, registered like a function
//   private / public     the functions that follow are private to the
//                        library / public again (the default)
//   endfunction          ends the current function
//   use a, b             the libraries it uses; useifexists ignores a library
//                        whose file no hook finds
//   include name         replaced by the text of name.orl when the file is read
// Any other statement outside a function is refused (122) in a library file.
//
// The scan splits statements as the compiler's statement parser does (line
// ends outside '[', ',' and ';' outside brackets, strings and comments), so
// that both see the same headers: "private function f(x)" on one line makes
// f a private function, as "private" only marks what follows.
//
// Loading a library registers its functions in the function table without
// compiling them and loads the libraries it uses, breadth first; a function
// is compiled before it first runs from the library text read again and cut
// at its header. Nothing of a source is kept.
//
// Errors found while reading or scanning a library file name the file as
// their location: "Function header expected (mylib;4)". Errors in other text
// (typed lines) carry " (;line)" for lines above 1, as compile errors do.
#pragma once
#include <cstdint>

#include "engine/builtin.h"
#include "engine/context.h"

// Include statements nest at most this deep in a library file.
constexpr int32_t kLibraryIncludeDepth = 4;

// ---------------------------------------------------------------------------
// Header scan

// Finds the next function or constant header of text from *position (-1:
// the start of the text; a position at a "function" header continues after
// that header). Answers 0 with *position at the header's statement,
// name/nameLength and className/classLength (0 without class) pointing into
// text and *line (optional, in and out: the line at *position, then the
// header's line); stEof when none is left; or stBadFunHeader, stBadDefinition,
// stIncludeNotPermitted, stExpectedFunHeader (a statement outside any function
// while requireHeaders is set). *isPrivate (optional, in and out) follows the
// "private" and "public" statements. With a null ctx no error is recorded;
// otherwise the error line is the statement's line and the error is stored (a
// malformed output list only answers 64).
[[nodiscard]] int32_t findFunctionHeader(EngineContext* ctx, const char* text, int32_t length, int32_t* position,
                                         int32_t* line, const char** name, int32_t* nameLength,
                                         const char** className, int32_t* classLength, bool* isPrivate,
                                         bool requireHeaders);

// 1 when the text, after its leading use, useifexists and include
// statements, does not begin with "function", "define", "public" or
// "private"; else 0.
int32_t isScriptText(EngineContext* ctx, const char* text, int32_t length);

// ---------------------------------------------------------------------------
// Loading

// Enters the libraries named by every use and useifexists statement of the
// text in library's use list (created load pending when new; a name used
// again moves to the newest place). With uncompileUsed each compiled
// function of a used library (other than a "_cli" one) is uncompiled, and
// with reloadUsed that library is set back to load pending so that it is
// read anew. Finally the library becomes loaded if it is still pending.
// stBadLibName for a malformed list, stCodeOverflow without room for a
// use list, stNameTooLong for a name over 32 characters, stBadContext when code
// to uncompile is running.
[[nodiscard]] int32_t processUseLines(EngineContext* ctx, int32_t library, const char* text, int32_t length,
                                      int32_t firstLine, bool uncompileUsed, bool reloadUsed);

// Registers the functions of a library text (not compiled) and loads every
// library that becomes load pending, reading each through the "+readlib"
// hooks into the free DataStack space. A library whose file cannot be read
// stays registered (loaded, no functions) and loading goes on; the last such
// failure (126, raised with the name) is answered. Other errors are answered
// at once.
[[nodiscard]] int32_t loadSourceLibrary(EngineContext* ctx, int32_t library, const char* text, int32_t length,
                                        int32_t firstLine, bool uncompileUsed, bool requireHeaders);

// Registers and compiles at once every function written in the text (the
// command-line definitions of "_cli"); the libraries its use statements name
// are reloaded. Then compiles what became compile pending (112 when a source
// was missing).
[[nodiscard]] int32_t defineFunctionsInText(EngineContext* ctx, int32_t library, const char* text, int32_t length,
                                            int32_t firstLine, bool uncompileFirst, bool headersOptional);

// ---------------------------------------------------------------------------
// Reading sources

// Reads the file name + extension (name cut at 32 characters) through the
// rows "+readlib" (isLibrary) or "+readfn", asked in registration order
// until one answers other than 200: stLibNotFound or stSrcNotFound
// raised with the name when none reads it. A text that fills the whole
// buffer may have been cut: 3 (dataOverflow, only answered, so that the
// caller may try a larger buffer). With includeDepth >= 0 a text not ending
// in a line end gets "\n"; the codec's prefix (such as a UTF-8 signature)
// is dropped; include statements are expanded (127 includeSyntax, 128
// includeDepth at depth 0, 3 without room).
// A null destination only asks whether the file exists.
[[nodiscard]] int32_t readSourceFile(EngineContext* ctx, const char* name, int32_t nameLength,
                                     const char* extension, bool isLibrary, int32_t includeDepth, char* destination,
                                     int32_t capacity, int32_t* length, int32_t* firstLine);

// ---------------------------------------------------------------------------

// The built-ins of the libraries, the sandbox and str2obj, in the group
// "!ORV": sandbox, sandboxtrust, str2obj. Ended by an empty row.
const BuiltinEntry* libraryBuiltinTable();

// For hosts without rows of their own (test hosts, tools): "+readlib" (the
// engine's hook with the engine's file reader) and "path", before any group
// header, as the host's rows stand. Ended by an empty row.
const BuiltinEntry* librarySourceTable();
