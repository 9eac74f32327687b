// The wiring: the one place that knows every subsystem and enters them into
// the engine's tables. The engine calls it while it starts (engine/wiring.h):
// wireEngineApi fills the engine function vector of each new context, and
// wireOpcodeHandlers fills the dispatch table the virtual machine builds once.
//
// Everything else includes one way only, from the higher folder to the lower
// (scripts/check_layers.sh keeps it so):
//
//   numeric/    the numeric library; includes nothing of the others
//   engine/     the engine core, the machine and its runtime (function table,
//               calling by name, breakpoints and stepping); reaches numeric/
//               and the compiler only through its compile entry
//               (compiler/compile.h)
//   compiler/   the compiler and the development tools' built-ins; includes
//               engine/
//   ops/        the operator, array, list and display handlers; engine/ and
//               numeric/
//   graphics/   the plotting engine; engine/ and numeric/
//   lsysplot/   the linear-system plots; engine/, numeric/, graphics/ and
//               the discretisation of mathlib/ (their "@graphics" rows are
//               wired in graphics_rows.cpp, built with them)
//   host/       OrvPad's host core; engine/, compiler/, graphics/
//   platform/   the window and system layers; host/ and engine/
//   io/         the file device class, the time built-ins and the thread
//               group; engine/ and numeric/
//   wiring/     this file; every folder
//   tests/, bench/  every folder
//
// The engine names no subsystem above it. Its tables are filled here, so that
// a new subsystem is wired here and nowhere else; the few display, field and
// printf services it calls directly it declares itself (engine/services.h)
// and ops/ defines them.
#include "engine/wiring.h"

#include <vector>

#include "compiler/introspect.h"
#include "compiler/str2obj.h"
#include "engine/argsig.h"
#include "engine/builtin.h"
#include "engine/callname.h"
#include "engine/calls.h"
#include "engine/context.h"
#include "engine/errors.h"
#include "engine/frames.h"
#include "engine/list.h"
#include "engine/options.h"
#include "engine/queries.h"
#include "engine/refops.h"
#include "engine/serialize.h"
#include "engine/stack.h"
#include "engine/stream.h"
#include "engine/text.h"
#include "engine/typed.h"
#include "engine/vm.h"
#include "io/files.h"
#include "io/serial.h"
#include "io/sockets.h"
#include "io/threads.h"
#include "io/time.h"
#include "io/webservices.h"
#include "mathlib/frame.h"
#include "mathlib/callback.h"
#include "ops/arrays.h"
#include "ops/bits.h"
#include "ops/encodings.h"
#include "ops/lists.h"
#include "ops/longint.h"
#include "ops/ops.h"
#include "ops/reduce.h"
#include "ops/reshape.h"
#include "ops/scan.h"
#include "ops/sortfind.h"
#include "ops/special.h"

// ---------------------------------------------------------------------------
// The engine function vector

namespace {

// Placeholder for operations whose subsystems are not in the engine yet.
int32_t apiNotSupported() { return stNotSupported; }

template <typename F>
ApiSlot slot(F f) {
  return reinterpret_cast<ApiSlot>(f);
}

}  // namespace

void wireEngineApi(EngineContext* ctx) {
  ApiSlot* slots = reinterpret_cast<ApiSlot*>(&ctx->api);
  for (int i = 0; i < kApiSlotCount; ++i) slots[i] = slot(&apiNotSupported);
  EngineApi& a = ctx->api;
  a.engineVersionText = slot(&engineVersionText);
  a.functionArgCounts = slot(&functionArgCounts);
  a.prepareFunctionArgCall = slot(&prepareFunctionArgCall);
  a.callBuiltinByPointer = slot(&callBuiltinByPointer);
  a.callByName = slot(&callByName);
  a.compileForStr2obj = slot(&compileForStr2obj);
  a.checkStr2objCode = slot(&checkStr2objCode);
  a.discardCallFrame = slot(&discardCallFrame);
  a.findBuiltinEntry = slot(&findBuiltinEntry);
  a.builtinEntryAt = slot(&builtinEntryAt);
  a.callHookById = slot(&callHookById);
  a.clearErrorState = slot(&clearErrorState);
  a.runCode = slot(&runCode);
  a.raiseErrorId = slot(&raiseErrorId);
  a.inUserFunction = slot(&inUserFunction);
  a.pollInterrupt = slot(&pollInterrupt);
  a.unwindFrames = slot(&unwindFrames);
  a.saveCodePosition = slot(&saveCodePosition);
  a.restoreCodePosition = slot(&restoreCodePosition);
  a.streamWrite = slot(&streamWrite);
  a.streamWriteNumber = slot(&streamWriteNumber);
  a.streamNewline = slot(&streamNewline);
  a.streamBuffering = slot(&streamBuffering);
  a.streamIoControl = slot(&streamIoControl);
  a.streamRead = slot(&streamRead);
  a.allocFileIds = slot(&allocFileIds);
  a.queueCall = slot(&queueCall);
  a.lookupNamedValue = slot(&lookupNamedValue);
  a.getStackDepth = slot(&getStackDepth);
  a.checkArgs = slot(&checkArgs);
  a.getDims = slot(&getDims);
  a.getDoubleArray = slot(&getDoubleArray);
  a.getSingleArray = slot(&getSingleArray);
  a.getIntegerArray = slot(&getIntegerArray);
  a.unifyClasses = slot(&unifyClasses);
  a.getConformingArgs = slot(&getConformingArgs);
  a.realPart = slot(&realPart);
  a.makeComplex = slot(&makeComplex);
  a.isCharArray = slot(&isCharArray);
  a.isLogicalArray = slot(&isLogicalArray);
  a.convertToFloat = slot(&convertToFloat);
  a.convertToInteger = slot(&convertToInteger);
  a.pushText = slot(&pushText);
  a.pushWideText = slot(&pushWideText);
  a.decodeUtf8Value = slot(&decodeUtf8Value);
  a.pushUtf8Text = slot(&pushUtf8Text);
  a.popText = slot(&popText);
  a.getText = slot(&getText);
  a.toCString = slot(&toCString);
  a.encodeText = slot(&encodeText);
  a.makeList = slot(&makeList);
  a.getList = slot(&getList);
  a.pushListElement = slot(&pushListElement);
  a.pushStructField = slot(&pushStructField);
  a.spreadList = slot(&spreadList);
  a.getFieldNameAt = slot(&getFieldNameAt);
  a.serializedSize = slot(&serializedSize);
  a.serializeValue = slot(&serializeValue);
  a.deserializeValue = slot(&deserializeValue);
  a.setOptions = slot(&setOptions);
  a.getOptionValue = slot(&getOptionValue);
  a.popScalarOrDefault = slot(&popScalarOrDefault);
  a.getOptionNumber = slot(&getOptionNumber);
  a.getOptionBool = slot(&getOptionBool);
  a.pushExtensionBlock = slot(&pushExtensionBlock);
  a.getExtensionBlock = slot(&getExtensionBlock);
  a.pushRealScalar = slot(&pushRealScalar);
  a.pushInf = slot(&pushInf);
  a.pushNaN = slot(&pushNaN);
  a.pushLogicalScalar = slot(&pushLogicalScalar);
  a.pushComplexScalar = slot(&pushComplexScalar);
  a.pushEmpty = slot(&pushEmpty);
  a.pushVoid = slot(&pushVoid);
  a.pushToken = slot(&pushToken);
  a.getToken = slot(&getToken);
  a.pushNewMatrix = slot(&pushNewMatrix);
  a.pushNewDoubleArray = slot(&pushNewDoubleArray);
  a.pushNewSingleArray = slot(&pushNewSingleArray);
  a.pushNewTypedArray = slot(&pushNewTypedArray);
  a.pushNewCharArray = slot(&pushNewCharArray);
  a.pushNewLogicalArray = slot(&pushNewLogicalArray);
  a.popMatrix = slot(&popMatrix);
  a.popRealScalar = slot(&popRealScalar);
  a.popComplexScalar = slot(&popComplexScalar);
  a.popInteger = slot(&popInteger);
  a.popBoolean = slot(&popBoolean);
  a.popCondition = slot(&popCondition);
  a.getPlainMatrix = slot(&getPlainMatrix);
  a.getRealScalar = slot(&getRealScalar);
  a.getBoolean = slot(&getBoolean);
  a.reserveCharArray = slot(&reserveCharArray);
  a.finishCharArray = slot(&finishCharArray);
  a.reserveWideCharArray = slot(&reserveWideCharArray);
  a.finishWideCharArray = slot(&finishWideCharArray);
  a.reserveUtf8Buffer = slot(&reserveUtf8Buffer);
  a.reserveScratch = slot(&reserveScratch);
  a.freeDataSpace = slot(&freeDataSpace);
  a.dropValues = slot(&dropValues);
  a.rollValues = slot(&rollValues);
  a.reverseValues = slot(&reverseValues);
  a.pickValues = slot(&pickValues);
  a.transposeTyped = slot(&transposeTyped);
}


// ---------------------------------------------------------------------------
// The opcode handlers

void wireOpcodeHandlers(OpcodeDispatch* t) {
  // The operator, array, list and display handlers.
  registerArithmeticOpcodes(t);
  registerMatrixOpcodes(t);
  registerElementaryOpcodes(t);
  registerDisplayOpcodes(t);
  registerFormattedInputOpcodes(t);
  registerArrayOpcodes(t);
  registerListOpcodes(t);
  registerReductionOpcodes(t);
  registerSortFindOpcodes(t);
  registerReshapeOpcodes(t);
  // The engine's own groups.
  registerLiteralOpcodes(t);
  registerLoopOpcodes(t);
  registerVariableOpcodes(t);
  registerReferenceOpcodes(t);
  registerStreamOpcodes(t);
  registerErrorOpcodes(t);
  registerCallOpcodes(t);
  // The compiler's: inline, exist and var2struct.
  registerLibraryOpcodes(t);
  registerIntrospectOpcodes(t);
}


// ---------------------------------------------------------------------------
// Rows of the engine's main table

namespace {

// Appends the rows of a table ended by an empty row.
void appendRows(std::vector<BuiltinEntry>* rows, const BuiltinEntry* table) {
  for (const BuiltinEntry* r = table; r->name[0] != 0; ++r) rows->push_back(*r);
}

}  // namespace

const BuiltinEntry* wiredMainTableRows() {
  static const std::vector<BuiltinEntry> rows = [] {
    std::vector<BuiltinEntry> r = {map2intEntry()};
    appendRows(&r, specialFunctionRows());
    appendRows(&r, bitRows());
    // The matrix built-ins, in their fixed order.
    appendRows(&r, mathlib::matrixBuiltinRows());
    appendRows(&r, encodingRows());
    // The long integers' own group, then a second "!ORV" group for the
    // calendar.
    appendRows(&r, longintRows());
    r.push_back(makeBuiltinEntry("!ORV", BuiltinFn{}, 0, 0, 0, 0, 0));
    appendRows(&r, calendarRows());
    appendRows(&r, mathlib::callbackBuiltinRows());
    r.push_back(BuiltinEntry{});
    return r;
  }();
  return rows.data();
}

const BuiltinEntry* wiredFileRows() { return fileRows(); }
const BuiltinEntry* wiredTimeRows() { return timeRows(); }
const BuiltinEntry* wiredThreadRows() { return threadRows(); }
const BuiltinEntry* wiredDeviceRows() {
  static const std::vector<BuiltinEntry> rows = [] {
    std::vector<BuiltinEntry> r;
    appendRows(&r, serialRows());
    appendRows(&r, socketRows());
    appendRows(&r, webServiceRows());
    r.push_back(BuiltinEntry{});
    return r;
  }();
  return rows.data();
}

void wiredResetFileTable(EngineContext* ctx) { resetFileTable(ctx); }
void wiredCloseAllFiles(EngineContext* ctx) { closeAllFiles(ctx); }
void wiredResetSerialTable(EngineContext* ctx) { resetSerialTable(ctx); }
void wiredCloseAllSerialPorts(EngineContext* ctx) { closeAllSerialPorts(ctx); }
void wiredCloseAllSockets(EngineContext* ctx) {
  closeAllSockets(ctx);
  closeAllClientSockets();
}
