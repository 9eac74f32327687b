// The extension loader: the shared libraries of the "ORVExt" folder beside
// the program, each adding a table of built-ins.
//
// A library of the current interface exports
//   int32_t GetORVExtensionsVersion()   answering kExtensionInterfaceVersion
//   int32_t InstallORVExtensions(EngineContext*, int32_t reserved,
//                                const BuiltinEntry** table)
// and optionally ShutdownORVExtensions(EngineContext*). Its table is
// registered at the front, so the library loaded last is searched first. A
// library with another version, or without the install function, is
// unloaded and leaves no trace.
//
// The folder is listed and the names ending in ".so" are loaded in sorted
// (byte) order, so that the numbering of built-ins and the precedence of
// names do not depend on the order the file system lists them in. Paths are
// built as strings; a path longer than the platform allows is skipped.
// Failures are skipped silently: the banners that libraries write while
// installing are the only trace of the scan.
//
// A library of the older interface exports InstallFn (and optionally
// ShutdownFn) and hands back ExtensionFunctionRow rows; each becomes a row of
// the loader's own table (at most kOldInterfaceRows, end rows included)
// under a group header "@" + the file's base name, as the constructor (class
// word -1) or, for a name starting with '<', a method (class word 1) of the
// library's value kind. The rows of one scan are registered at the front
// after it, so they come before every other table.
//
// Libraries stay loaded until the process ends. The shutdown functions of
// both interfaces are remembered (at most kExtensionShutdownSlots each; past
// that a library stays loaded but its shutdown function is not remembered)
// and called, the last loaded first, by shutdownExtensions.
//
// extload, extunload and exteval load an older library into one of
// kExtensionSlots slots, call its functions by name and unload it, without
// registering anything. A name without '/' is a file of the extension folder
// (setExtensionFolder), never one the dynamic linker searches for; a name
// with '/' is a path. All three answer stSecViolation when called from
// sandboxed code.
#pragma once
#include <cstdint>
#include <string>

#include "engine/builtin.h"
#include "engine/context.h"
#include "extensions/common/orv_extension.h"

constexpr int32_t kExtensionInterfaceVersion = ORV_EXTENSION_INTERFACE_VERSION;
constexpr int32_t kExtensionShutdownSlots = 64;
constexpr int32_t kOldInterfaceRows = 128;
constexpr int32_t kExtensionSlots = 16;

// Loads every library of the folder (null: "ORVExt" relative to the current
// folder) and answers 0; with singleFile the name is one library, and the
// answer is loadExtensionLibrary's.
[[nodiscard]] int32_t loadExtensions(EngineContext* ctx, int32_t reserved, const char* folder, bool singleFile);

// Loads one library: 0 when it was installed, stInit when it cannot be loaded
// or offers no interface this loader knows (it is then unloaded).
[[nodiscard]] int32_t loadExtensionLibrary(EngineContext* ctx, int32_t reserved, const char* path);

// Calls the remembered shutdown functions, the last loaded first, and
// forgets them.
void shutdownExtensions(EngineContext* ctx);

// The older interface (host/extension_callbacks.cpp).
// Fills the 38 words: versions, callbacks, the engine; counts 0, no
// temporary block, no scratch area.
void fillExtensionCallbacks(EngineContext* ctx, ExtensionCallbacks* record);
// Runs one function of an older library on the top nargin values: its
// failure's status (11 when it gave none), 59 when it created fewer values
// than nargout asks for, else 0 with the first nargout values it created in
// place of the arguments.
[[nodiscard]] int32_t callExtensionFunction(EngineContext* ctx, ExtensionFunction fn, int32_t nargin,
                                            int32_t nargout);
// The function of every row made from an ExtensionFunctionRow: the data word
// is the library's function.
[[nodiscard]] int32_t callOldExtensionFunction(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);

// The folder in which extload finds a name without '/' (the "ORVExt" folder
// beside the program; "ORVExt" relative to the current folder until set).
void setExtensionFolder(const std::string& folder);

// slot = extload(file): 204 when all slots are used, 43 for an argument that
// is not text, 51 for an empty name, 202 when the library cannot be loaded or
// has no InstallFn.
[[nodiscard]] int32_t extloadBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
// extunload(slot): 43 for a slot that is not a real scalar, 51 for a number
// outside 0 to 15 or a free slot. The library's ShutdownFn runs first.
[[nodiscard]] int32_t extunloadBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);
// [...] = exteval(slot, name, arguments...): 43 / 51 for the slot as
// extunload, the name's status when it is not text, 55 for a name no row of
// the library has (letter case and a leading '<' count), 98 / 99 for input
// and output counts outside the row's limits; then the function's answer.
[[nodiscard]] int32_t extevalBuiltin(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);

// A "!ORV" header and the rows of extload, extunload and exteval, ended by an
// empty row.
const BuiltinEntry* extensionSlotRows();
