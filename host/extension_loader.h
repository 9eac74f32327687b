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
// Libraries stay loaded until the process ends. The shutdown functions are
// remembered (at most kExtensionShutdownSlots; past that a library stays
// loaded but its shutdown function is not remembered) and called, the last
// loaded first, by shutdownExtensions.
#pragma once
#include <cstdint>

#include "engine/context.h"
#include "extensions/common/orv_extension.h"

constexpr int32_t kExtensionInterfaceVersion = ORV_EXTENSION_INTERFACE_VERSION;
constexpr int32_t kExtensionShutdownSlots = 64;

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
