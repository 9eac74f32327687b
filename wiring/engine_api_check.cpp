// The engine function vector against the extension interface: every slot of
// EngineApi stands at the number the interface gives it, and the function the
// wiring places in it has the type the interface's forwarder calls it with.
// A mismatch here is a compile error; at run time it would be a call through
// the wrong function type in every extension library.
#include <cstddef>
#include <type_traits>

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
#include "extensions/common/orv_extension.h"

// Compares the two descriptions of the function vector entirely at compile time and produces no
// code that runs. The first checks cover the size of the vector and its place in the context, the
// next the status numbers, and the rest each named slot. They matter because wireEngineApi fills
// the vector through reinterpret_cast, which erases the function types and leaves the compiler
// nothing to compare there. A slot is tied together by its name alone: the EngineApi member, the
// interface's number and function type, and the global function must all share it.
static_assert(kApiSlotCount == ORV_API_SLOT_COUNT);
// Equal slot sizes make slot n start at the same byte on both sides.
static_assert(sizeof(ApiSlot) == sizeof(OrvApiSlot));
// A member placed before api would shift every slot by at least its own size.
static_assert(offsetof(EngineContext, api) == 0, "the vector is the head of the context");

// The statuses the interface names are the engine's.
#define CHECK_STATUS(name, engine) static_assert(int32_t(ORV_ST_##name) == int32_t(engine), #name)
// Both sides are cast to int32_t because they may be different enum types; only the numbers have
// to agree.
CHECK_STATUS(OK, stOk);
CHECK_STATUS(STACK_OVERFLOW, stStackOverflow);
CHECK_STATUS(DATA_OVERFLOW, stDataOverflow);
CHECK_STATUS(INCOMP_SIZE, stIncompSize);
CHECK_STATUS(BAD_SIZE, stBadSize);
CHECK_STATUS(INDEX_OUT_OF_RANGE, stIndexOutOfRange);
CHECK_STATUS(UNDEF_FIELD, stUndefField);
CHECK_STATUS(WRONG_TYPE, stWrongType);
CHECK_STATUS(WRONG_TYPE_ARG, stWrongTypeArg);
CHECK_STATUS(NON_SCALAR_ARG, stNonScalarArg);
CHECK_STATUS(BAD_ARG, stBadArg);
CHECK_STATUS(UNKNOWN_OPT, stUnknownOpt);
CHECK_STATUS(OBJ_TOO_LARGE, stObjTooLarge);
CHECK_STATUS(TOO_MANY_ARGIN, stTooManyArgin);
CHECK_STATUS(FILE_NOT_FOUND, stFileNotFound);
CHECK_STATUS(BAD_FILE_ID, stBadFileID);
CHECK_STATUS(IO_ERR, stIoErr);
// EOF is also a standard C macro. It survives here because operands of ## and # are not expanded;
// passing it through another macro first would replace it with its value.
CHECK_STATUS(EOF, stEof);
CHECK_STATUS(OS, stOS);
CHECK_STATUS(BAD_CONTEXT, stBadContext);
CHECK_STATUS(HALTED, stHalted);
CHECK_STATUS(RETRY_LATER, stRetryLater);
CHECK_STATUS(INIT, stInit);
// wireEngineApi first fills each slot with a function that returns stNotSupported, so this
// equality lets an extension recognise a slot that was never assigned.
CHECK_STATUS(NOT_SUPPORTED, stNotSupported);

// The offset must be the slot number times the slot size: with 8-byte slots, number 5 must stand
// at byte 40. The type must match exactly, with no conversions, so int64_t for int32_t fails, and
// so does a noexcept on one side only. The function must not be overloaded, since
// decltype(&::name) could not choose between overloads.
#define CHECK_SLOT(name)                                                                        \
  static_assert(offsetof(EngineApi, name) == size_t(ORV_SLOT_##name) * sizeof(ApiSlot), #name); \
  static_assert(std::is_same_v<OrvSlotFn_##name, decltype(&::name)>, #name)

// The order of these rows is free, as each takes its number from the interface. Inserting a member
// in the middle of EngineApi makes the rows of the members after it fail.
CHECK_SLOT(engineVersionText);
CHECK_SLOT(functionArgCounts);
CHECK_SLOT(prepareFunctionArgCall);
CHECK_SLOT(findBuiltinEntry);
CHECK_SLOT(builtinEntryAt);
CHECK_SLOT(callBuiltinByPointer);
CHECK_SLOT(callByName);
CHECK_SLOT(compileForStr2obj);
CHECK_SLOT(checkStr2objCode);
CHECK_SLOT(discardCallFrame);
CHECK_SLOT(clearErrorState);
CHECK_SLOT(runCode);
CHECK_SLOT(raiseErrorId);
CHECK_SLOT(inUserFunction);
CHECK_SLOT(pollInterrupt);
CHECK_SLOT(getStackDepth);
CHECK_SLOT(unwindFrames);
CHECK_SLOT(saveCodePosition);
CHECK_SLOT(restoreCodePosition);
CHECK_SLOT(checkArgs);
CHECK_SLOT(pushRealScalar);
CHECK_SLOT(pushInf);
CHECK_SLOT(pushNaN);
CHECK_SLOT(pushLogicalScalar);
CHECK_SLOT(pushComplexScalar);
CHECK_SLOT(pushEmpty);
CHECK_SLOT(pushVoid);
CHECK_SLOT(pushToken);
CHECK_SLOT(getToken);
CHECK_SLOT(pushNewMatrix);
// Two members that trade places are caught by their offsets even when their functions have the
// same type.
CHECK_SLOT(pushNewDoubleArray);
CHECK_SLOT(pushNewSingleArray);
CHECK_SLOT(pushNewTypedArray);
CHECK_SLOT(pushNewCharArray);
CHECK_SLOT(pushNewLogicalArray);
CHECK_SLOT(popMatrix);
CHECK_SLOT(popRealScalar);
CHECK_SLOT(popComplexScalar);
CHECK_SLOT(popInteger);
CHECK_SLOT(popBoolean);
CHECK_SLOT(popCondition);
CHECK_SLOT(getPlainMatrix);
CHECK_SLOT(getRealScalar);
CHECK_SLOT(getBoolean);
CHECK_SLOT(getDims);
CHECK_SLOT(getDoubleArray);
CHECK_SLOT(getSingleArray);
CHECK_SLOT(getIntegerArray);
CHECK_SLOT(unifyClasses);
CHECK_SLOT(getConformingArgs);
CHECK_SLOT(realPart);
CHECK_SLOT(makeComplex);
CHECK_SLOT(isCharArray);
CHECK_SLOT(isLogicalArray);
CHECK_SLOT(convertToFloat);
CHECK_SLOT(convertToInteger);
CHECK_SLOT(pushText);
CHECK_SLOT(pushWideText);
CHECK_SLOT(reserveCharArray);
CHECK_SLOT(finishCharArray);
CHECK_SLOT(reserveWideCharArray);
CHECK_SLOT(finishWideCharArray);
CHECK_SLOT(reserveUtf8Buffer);
CHECK_SLOT(decodeUtf8Value);
CHECK_SLOT(pushUtf8Text);
CHECK_SLOT(popText);
CHECK_SLOT(getText);
CHECK_SLOT(toCString);
CHECK_SLOT(encodeText);
CHECK_SLOT(reserveScratch);
CHECK_SLOT(freeDataSpace);
CHECK_SLOT(dropValues);
CHECK_SLOT(rollValues);
CHECK_SLOT(reverseValues);
CHECK_SLOT(pickValues);
CHECK_SLOT(transposeTyped);
CHECK_SLOT(makeList);
CHECK_SLOT(getList);
CHECK_SLOT(pushListElement);
CHECK_SLOT(pushStructField);
CHECK_SLOT(spreadList);
CHECK_SLOT(getFieldNameAt);
CHECK_SLOT(serializedSize);
CHECK_SLOT(serializeValue);
CHECK_SLOT(deserializeValue);
CHECK_SLOT(setOptions);
CHECK_SLOT(getOptionValue);
CHECK_SLOT(popScalarOrDefault);
CHECK_SLOT(getOptionNumber);
CHECK_SLOT(getOptionBool);
CHECK_SLOT(streamWrite);
CHECK_SLOT(streamWriteNumber);
CHECK_SLOT(streamNewline);
CHECK_SLOT(streamBuffering);
CHECK_SLOT(streamIoControl);
CHECK_SLOT(streamRead);
CHECK_SLOT(allocFileIds);
CHECK_SLOT(pushExtensionBlock);
CHECK_SLOT(getExtensionBlock);
CHECK_SLOT(callHookById);
CHECK_SLOT(lookupNamedValue);
// A new slot needs its own row, because the count check says nothing about its place or type. The
// row looks at the function of that name, not at the vector's contents, so it passes even when
// wireEngineApi does not assign the slot.
CHECK_SLOT(queueCall);
