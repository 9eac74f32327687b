// The engine's start-up wiring: the calls through which the engine has
// its tables filled by the one file that knows every subsystem
// (wiring/wiring.cpp, above all the layers). The engine itself names none of
// the subsystems above it; it only declares these entries and calls them
// while it starts.
#pragma once

struct BuiltinEntry;
struct EngineContext;
struct OpcodeDispatch;

// Fills the engine function vector (ctx->api) of a context being created:
// every slot of an operation that exists, the others answering 1000.
void wireEngineApi(EngineContext* ctx);

// Enters every subsystem's opcode handlers into the dispatch table (whose
// slots answer stNotSupported before): the engine's own groups, the operator,
// array, list and display groups, and the compiler's inline, exist and
// var2struct handlers.
void wireOpcodeHandlers(OpcodeDispatch* table);

// The registered rows of the operator, array and display subsystems, which
// stand in the "!ORV" group of the engine's main table: map2int, the special
// functions, the bit operations, then the matrix built-ins (mathlib/),
// polyval to voronoin in their fixed order. Ended by an empty row. compiler/maintable.cpp places
// them behind the compiler's rows of that group.
const BuiltinEntry* wiredMainTableRows();

// The rows of the device and time subsystems (io/) that stand in groups of
// the engine's main table, each ended by an empty row, which
// compiler/maintable.cpp places: the file class's rows (fopen and its hooks)
// inside "@profile", the "@time" group (a header and its rows) behind it,
// and the "@thread" group before "@debug".
const BuiltinEntry* wiredFileRows();
const BuiltinEntry* wiredThreadRows();
const BuiltinEntry* wiredTimeRows();
// The groups of the serial port and socket classes and of the web services,
// in that order, which compiler/maintable.cpp places behind "@time".
const BuiltinEntry* wiredDeviceRows();

// The file class's table, for the host: every slot free (at start-up);
// every open file closed (at reset and exit).
void wiredResetFileTable(EngineContext* ctx);
void wiredCloseAllFiles(EngineContext* ctx);
// The serial class's table, for the host, the same way.
void wiredResetSerialTable(EngineContext* ctx);
void wiredCloseAllSerialPorts(EngineContext* ctx);
// The socket class's table and the web-service clients' sockets: every
// socket closed (at start-up and exit).
void wiredCloseAllSockets(EngineContext* ctx);
