/* The extension interface: the one header that the extension loader and every
 * extension library compile against. It is plain C (C11 or C++20), so that a
 * library written in either language, built on its own, sees the same records
 * as the engine.
 *
 * A library reaches the engine only through what this header gives it: the
 * records that cross the interface, the slot numbers of the engine function
 * vector with one forwarder per slot, the row formats of its own tables and
 * the two sets of exports the loader looks for. It links against nothing of
 * OrvPad; the test libraries are linked with -Wl,--no-undefined and built with
 * hidden visibility, exporting exactly their interface functions (ORV_EXPORT
 * below), so that a direct call into the program fails at link time.
 *
 * Two interfaces:
 *
 *   current   GetORVExtensionsVersion answers ORV_EXTENSION_INTERFACE_VERSION;
 *             InstallORVExtensions(ctx, reserved, &table) hands back a table
 *             of BuiltinEntry rows (group header first, ended by an all-zero
 *             row) and writes the library's banner on descriptor 1; the loader
 *             registers the table at the front. ShutdownORVExtensions is
 *             optional. The built-ins are called as fn(ctx, nargin, nargout,
 *             data word) and use the engine through the orv_* forwarders.
 *
 *   older     InstallFn(&callbacks, &rows) answers the number of
 *             ExtensionFunctionRow rows; each function is called with an
 *             ExtensionCallbacks record and never sees the engine's stacks;
 *             ShutdownFn is optional. The loader binds the rows as built-ins
 *             (a constructor or, for a name starting with '<', a method of
 *             the library's value kind), or extload/exteval reach them by
 *             name.
 *
 * Sizes are never written as numbers of bytes: the function and data words of
 * a row, the vector's slots and the record's pointer words are as wide as a
 * pointer of the build, and the layouts are checked field by field.
 */
#ifndef ORV_EXTENSIONS_COMMON_ORV_EXTENSION_H
#define ORV_EXTENSIONS_COMMON_ORV_EXTENSION_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
#define ORV_STATIC_ASSERT(condition, what) static_assert(condition, what)
#define ORV_EXTERN_C extern "C"
#else
#define ORV_STATIC_ASSERT(condition, what) _Static_assert(condition, what)
#define ORV_EXTERN_C
#endif

/* The interface functions of a library: C names, visible outside it. */
#define ORV_EXPORT ORV_EXTERN_C __attribute__((visibility("default")))

/* What GetORVExtensionsVersion answers, and what the loader requires. */
#define ORV_EXTENSION_INTERFACE_VERSION 45006
/* Words 0 and 1 of an ExtensionCallbacks record. */
#define ORV_CALLBACKS_INTERFACE_VERSION 45
/* The reserved argument the loader passes to InstallORVExtensions. */
#define ORV_INSTALL_RESERVED 97

/* Statuses that built-ins and callbacks answer (the engine's error table
 * holds the message of each). */
enum OrvStatus {
  ORV_ST_OK = 0,             /* success */
  ORV_ST_STACK_OVERFLOW = 1, /* the descriptor stack is full */
  ORV_ST_DATA_OVERFLOW = 3,  /* no room on the data stack */
  ORV_ST_INCOMP_SIZE = 20,   /* operands of different sizes */
  ORV_ST_BAD_SIZE = 21,
  ORV_ST_INDEX_OUT_OF_RANGE = 29,
  ORV_ST_UNDEF_FIELD = 38,
  ORV_ST_WRONG_TYPE = 42,     /* an accessor: the value is not of the class asked for */
  ORV_ST_WRONG_TYPE_ARG = 43, /* a built-in gives up on an argument */
  ORV_ST_NON_SCALAR_ARG = 48,
  ORV_ST_BAD_ARG = 51,
  ORV_ST_UNKNOWN_OPT = 52,
  ORV_ST_OBJ_TOO_LARGE = 53,
  ORV_ST_TOO_MANY_ARGIN = 57,
  ORV_ST_FILE_NOT_FOUND = 200,
  ORV_ST_BAD_FILE_ID = 201, /* a hook: not its descriptor (the next row is asked) */
  ORV_ST_IO_ERR = 202,
  ORV_ST_EOF = 205, /* end of the data */
  ORV_ST_OS = 207,  /* the operating system refused */
  ORV_ST_BAD_CONTEXT = 210,
  ORV_ST_HALTED = 221,      /* the user asked the program to stop */
  ORV_ST_RETRY_LATER = 222, /* no data yet: the same call is made again later */
  ORV_ST_INIT = 300,        /* initialisation refused */
  ORV_ST_NOT_SUPPORTED = 1000,
};

/* ---------------------------------------------------------------------------
 * Values as the engine lays them out (see engine/value.h for the forms). */

typedef struct EngineContext EngineContext;

/* The three-word descriptor of one value on the descriptor stack. */
typedef struct ValueHeader {
  int32_t flags; /* 0x01 complex, 0x02 typed block, 0x04 list, 0x08 link, 0x10 void, 0x20 token */
  int32_t w1;    /* rows of a plain matrix, else the data size in 8-byte units */
  int32_t w2;    /* columns; the block kind; the list kind; a token's integer */
} ValueHeader;

/* The head of an element inside a list's data (two units). */
typedef struct ElementRecord {
  int32_t flags;
  int32_t w1;
  int32_t w2;
  int32_t name; /* name-pool offset of a field name, 0 for none */
} ElementRecord;

/* One row of an error table ("+errmsgtable"): the identifier without its
 * group prefix and the message; a row whose message is null ends the table. */
typedef struct ErrorTableRow {
  int32_t code;
  const char* identifier;
  const char* message;
} ErrorTableRow;

/* ---------------------------------------------------------------------------
 * Rows of a built-in table
 *
 * A table is an array of BuiltinEntry rows ended by a row whose name is
 * empty. The first character of a name gives the row's role: "@" or "!" a
 * group header (no function; only "!" groups may be called from sandboxed
 * code), "+" a hook, found by its full name; any other name is a built-in.
 * The class word binds rows to a value kind of the table's own: -k the
 * constructor of class k, +k a method of it (found by overload dispatch), 0
 * a plain row. */

#define ORV_ENTRY_NAME_BYTES 32
/* A maximum count of inputs or outputs without limit. */
#define ORV_ANY_COUNT 0x40
#define ORV_MAX_CLASS_WORD 127

/* The data word of a row, handed to its function as the last argument;
 * pointer-sized, since hosts and libraries keep pointers in it. */
typedef intptr_t EntryData;

/* A built-in: the top nargin values are its arguments (the first deepest);
 * it removes them and leaves its results with the first output on top;
 * nargout < 0 is a call as a statement; nargin <= -1 is a re-entry with
 * -1 - nargin results of a user function on top. Answers a status. */
typedef int32_t (*BuiltinFunction)(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);

/* Stream hooks answer 0 when they served the descriptor, 201 when it is not
 * theirs (the next row is asked), any other status as an error. */
typedef int32_t (*WriteHook)(EngineContext* ctx, int32_t fd, const char* bytes, int32_t length, EntryData data);
typedef int32_t (*ReadHook)(EngineContext* ctx, int32_t fd, char* buffer, int32_t length, int32_t* count,
                            EntryData data);
typedef int32_t (*CloseHook)(EngineContext* ctx, int32_t fd, EntryData data);
typedef int32_t (*IoControlHook)(EngineContext* ctx, int32_t fd, int32_t code, int32_t* value, EntryData data);
typedef int32_t (*BufferingHook)(EngineContext* ctx, int32_t fd, int32_t on, EntryData data);
/* "+readlib" and "+readfn": read a source file by name and extension. */
typedef int32_t (*SourceHook)(EngineContext* ctx, const char* name, const char* extension, char* destination,
                              int32_t capacity, int32_t* length, int32_t* firstLine, EntryData data);
/* "+onabort": told that the running code is being interrupted. */
typedef int32_t (*AbortHook)(EngineContext* ctx, EntryData data);
/* "+dump" and "+wdump": the source text of the value on top (of the row's
 * value kind), at most capacity units; the value is popped. */
typedef int32_t (*DumpHook)(EngineContext* ctx, char* destination, int32_t capacity, int32_t* count,
                            EntryData data);
typedef int32_t (*WideDumpHook)(EngineContext* ctx, uint16_t* destination, int32_t capacity, int32_t* count,
                                EntryData data);
/* A hook called by class word (orv_callHookById). */
typedef int32_t (*ClassHook)(EngineContext* ctx, intptr_t arg, EntryData data);

/* The function word of a row; the row's name tells which member it holds. */
typedef union BuiltinFn {
  BuiltinFunction builtin;
  const ErrorTableRow* errorTable; /* "+errmsgtable" */
  WriteHook write;                 /* "+write" */
  ReadHook read;                   /* "+read" */
  CloseHook close;                 /* "+fclose" */
  IoControlHook ioControl;         /* "+iocontrol" */
  BufferingHook buffering;         /* "+iocbuffering" */
  SourceHook source;               /* "+readlib", "+readfn" */
  AbortHook onAbort;               /* "+onabort" */
  DumpHook dump;                   /* "+dump" */
  WideDumpHook wideDump;           /* "+wdump" */
  ClassHook classHook;             /* rows called by class word */
} BuiltinFn;

typedef struct BuiltinEntry {
  BuiltinFn fn;                    /* null in a group header and in the end row */
  EntryData data;                  /* 0: the engine's default data word */
  int32_t classWord;               /* -127 .. 127 */
  char name[ORV_ENTRY_NAME_BYTES]; /* NUL-terminated; empty ends the table */
  uint8_t minIn;
  uint8_t maxIn;  /* ORV_ANY_COUNT: any number */
  uint8_t minOut; /* in a hook row: the hook's own flag byte */
  uint8_t maxOut; /* ORV_ANY_COUNT: any number */
} BuiltinEntry;

ORV_STATIC_ASSERT(sizeof(BuiltinFn) == sizeof(void*), "a function word is one pointer");
ORV_STATIC_ASSERT(offsetof(BuiltinEntry, fn) == 0, "row layout");
ORV_STATIC_ASSERT(offsetof(BuiltinEntry, data) == sizeof(void*), "row layout");
ORV_STATIC_ASSERT(offsetof(BuiltinEntry, classWord) == 2 * sizeof(void*), "row layout");
ORV_STATIC_ASSERT(offsetof(BuiltinEntry, name) == 2 * sizeof(void*) + 4, "row layout");
ORV_STATIC_ASSERT(offsetof(BuiltinEntry, minIn) == 2 * sizeof(void*) + 4 + ORV_ENTRY_NAME_BYTES, "row layout");
ORV_STATIC_ASSERT(offsetof(BuiltinEntry, maxOut) == 2 * sizeof(void*) + 7 + ORV_ENTRY_NAME_BYTES, "row layout");

/* Rows of a static table, in C and C++ alike:
 *   static const BuiltinEntry kTable[] = {
 *       ORV_GROUP_ROW("@mylib"),
 *       ORV_BUILTIN_ROW("myfun", &myFun, 0, 0, 1, 2, 0, 1),
 *       ORV_END_ROW,
 *   }; */
#define ORV_GROUP_ROW(name) \
  { {0}, 0, 0, name, 0, 0, 0, 0 }
#define ORV_BUILTIN_ROW(name, function, dataWord, classWord, minIn, maxIn, minOut, maxOut) \
  { {.builtin = (function)}, (dataWord), (classWord), name, (minIn), (maxIn), (minOut), (maxOut) }
#define ORV_HOOK_ROW(name, member, function, classWord) \
  { {.member = (function)}, 0, (classWord), name, 0, 0, 0, 0 }
#define ORV_END_ROW \
  { {0}, 0, 0, "", 0, 0, 0, 0 }

/* ---------------------------------------------------------------------------
 * Option tables (the "set" built-ins and the options arguments)
 *
 * A static array of OptionDescriptor rows ended by a row of type
 * ORV_OPTION_END; orv_setOptions, orv_getOptionValue, orv_getOptionNumber and
 * orv_getOptionBool serve every table. */

#define ORV_OPTION_NAME_BYTES 16

enum OrvOptionType {
  ORV_OPTION_REAL = 0,            /* 1 x 1 double: value[0] */
  ORV_OPTION_ROW2 = 1,            /* 1 x 2 double: value[0 .. 1] */
  ORV_OPTION_ROW3 = 2,            /* 1 x 3 */
  ORV_OPTION_ROW4 = 3,            /* 1 x 4 */
  ORV_OPTION_LOGICAL = 4,         /* logical scalar: value[0] */
  ORV_OPTION_EMPTY_REAL = 5,      /* [] */
  ORV_OPTION_EMPTY_LIST = 6,      /* an empty plain list */
  ORV_OPTION_TEXT_NO_DEFAULT = 7, /* '' in a default set; no default to read */
  ORV_OPTION_TEXT1 = 8,           /* 8 .. 11: text of 1 .. 4 characters, codes in value[0 .. n-1] */
  ORV_OPTION_TEXT2 = 9,
  ORV_OPTION_TEXT3 = 10,
  ORV_OPTION_TEXT4 = 11,
  ORV_OPTION_TEXT_POINTER = 12, /* the NUL-terminated text whose pointer value[0]'s bits hold */
  ORV_OPTION_END = 13           /* ends the table */
};

typedef struct OptionDescriptor {
  char name[ORV_OPTION_NAME_BYTES]; /* NUL-terminated, at most 15 characters, compared exactly */
  int32_t type;                     /* OrvOptionType */
  uint8_t hidden;                   /* left out of a default set, still accepted */
  double value[4];                  /* the default, read as the type says */
} OptionDescriptor;

ORV_STATIC_ASSERT(offsetof(OptionDescriptor, type) == ORV_OPTION_NAME_BYTES, "option row layout");
ORV_STATIC_ASSERT(offsetof(OptionDescriptor, hidden) == ORV_OPTION_NAME_BYTES + 4, "option row layout");
ORV_STATIC_ASSERT(offsetof(OptionDescriptor, value) == ORV_OPTION_NAME_BYTES + 8, "option row layout");

#define ORV_OPTION_ROW(name, type, v0, v1, v2, v3) \
  {                                                \
    name, (type), 0, { (v0), (v1), (v2), (v3) }    \
  }
#define ORV_HIDDEN_OPTION_ROW(name, type, v0, v1, v2, v3) \
  {                                                       \
    name, (type), 1, { (v0), (v1), (v2), (v3) }           \
  }
#define ORV_OPTION_END_ROW                \
  {                                       \
    "", ORV_OPTION_END, 0, { 0, 0, 0, 0 } \
  }

/* The text pointer of an ORV_OPTION_TEXT_POINTER row, kept in value[0]'s bits. */
static inline const char* orvOptionTextPointer(const OptionDescriptor* row) {
  const char* p = NULL;
  memcpy(&p, &row->value[0], sizeof p);
  return p;
}
static inline void orvSetOptionTextPointer(OptionDescriptor* row, const char* text) {
  row->value[0] = 0;
  memcpy(&row->value[0], &text, sizeof text);
}

/* ---------------------------------------------------------------------------
 * The engine function vector
 *
 * The first ORV_API_SLOT_COUNT pointer-sized words of the context are the
 * engine's functions in a fixed order: slot N is called with the context and
 * the operation's arguments (slot 0 with none). The slot numbers are the
 * binary interface; the engine checks that its vector keeps them, and that
 * each function it places in a slot has the type OrvSlotFn_<name> below. The
 * operations are described where the engine declares them (engine/stack.h,
 * engine/typed.h, engine/text.h, engine/list.h, engine/stream.h,
 * engine/options.h, engine/errors.h ...). Depth 0 is the top of the stack;
 * pointers that accessors hand out stay valid until the next push. */

enum EngineApiSlot {
  ORV_SLOT_engineVersionText = 0,
  ORV_SLOT_functionArgCounts = 1,
  ORV_SLOT_prepareFunctionArgCall = 2,
  ORV_SLOT_findBuiltinEntry = 3,
  ORV_SLOT_builtinEntryAt = 4,
  ORV_SLOT_callBuiltinByPointer = 5,
  ORV_SLOT_callByName = 6,
  ORV_SLOT_compileForStr2obj = 7,
  ORV_SLOT_checkStr2objCode = 8,
  ORV_SLOT_discardCallFrame = 9,
  ORV_SLOT_clearErrorState = 10,
  ORV_SLOT_runCode = 11,
  ORV_SLOT_raiseErrorId = 12,
  ORV_SLOT_inUserFunction = 13,
  ORV_SLOT_pollInterrupt = 14,
  ORV_SLOT_getStackDepth = 15,
  ORV_SLOT_unwindFrames = 16,
  ORV_SLOT_saveCodePosition = 17,
  ORV_SLOT_restoreCodePosition = 18,
  ORV_SLOT_checkArgs = 19,
  ORV_SLOT_pushRealScalar = 20,
  ORV_SLOT_pushInf = 21,
  ORV_SLOT_pushNaN = 22,
  ORV_SLOT_pushLogicalScalar = 23,
  ORV_SLOT_pushComplexScalar = 24,
  ORV_SLOT_pushEmpty = 25,
  ORV_SLOT_pushVoid = 26,
  ORV_SLOT_pushToken = 27,
  ORV_SLOT_getToken = 28,
  ORV_SLOT_pushNewMatrix = 29,
  ORV_SLOT_pushNewDoubleArray = 30,
  ORV_SLOT_pushNewSingleArray = 31,
  ORV_SLOT_pushNewTypedArray = 32,
  ORV_SLOT_pushNewCharArray = 33,
  ORV_SLOT_pushNewLogicalArray = 34,
  ORV_SLOT_popMatrix = 35,
  ORV_SLOT_popRealScalar = 36,
  ORV_SLOT_popComplexScalar = 37,
  ORV_SLOT_popInteger = 38,
  ORV_SLOT_popBoolean = 39,
  ORV_SLOT_popCondition = 40,
  ORV_SLOT_getPlainMatrix = 41,
  ORV_SLOT_getRealScalar = 42,
  ORV_SLOT_getBoolean = 43,
  ORV_SLOT_getDims = 44,
  ORV_SLOT_getDoubleArray = 45,
  ORV_SLOT_getSingleArray = 46,
  ORV_SLOT_getIntegerArray = 47,
  ORV_SLOT_unifyClasses = 48,
  ORV_SLOT_getConformingArgs = 49,
  ORV_SLOT_realPart = 50,
  ORV_SLOT_makeComplex = 51,
  ORV_SLOT_isCharArray = 52,
  ORV_SLOT_isLogicalArray = 53,
  ORV_SLOT_convertToFloat = 54,
  ORV_SLOT_convertToInteger = 55,
  ORV_SLOT_pushText = 56,
  ORV_SLOT_pushWideText = 57,
  ORV_SLOT_reserveCharArray = 58,
  ORV_SLOT_finishCharArray = 59,
  ORV_SLOT_reserveWideCharArray = 60,
  ORV_SLOT_finishWideCharArray = 61,
  ORV_SLOT_reserveUtf8Buffer = 62,
  ORV_SLOT_decodeUtf8Value = 63,
  ORV_SLOT_pushUtf8Text = 64,
  ORV_SLOT_popText = 65,
  ORV_SLOT_getText = 66,
  ORV_SLOT_toCString = 67,
  ORV_SLOT_encodeText = 68,
  ORV_SLOT_reserveScratch = 69,
  ORV_SLOT_freeDataSpace = 70,
  ORV_SLOT_dropValues = 71,
  ORV_SLOT_rollValues = 72,
  ORV_SLOT_reverseValues = 73,
  ORV_SLOT_pickValues = 74,
  ORV_SLOT_transposeTyped = 75,
  ORV_SLOT_makeList = 76,
  ORV_SLOT_getList = 77,
  ORV_SLOT_pushListElement = 78,
  ORV_SLOT_pushStructField = 79,
  ORV_SLOT_spreadList = 80,
  ORV_SLOT_getFieldNameAt = 81,
  ORV_SLOT_serializedSize = 82,
  ORV_SLOT_serializeValue = 83,
  ORV_SLOT_deserializeValue = 84,
  ORV_SLOT_setOptions = 85,
  ORV_SLOT_getOptionValue = 86,
  ORV_SLOT_popScalarOrDefault = 87,
  ORV_SLOT_getOptionNumber = 88,
  ORV_SLOT_getOptionBool = 89,
  ORV_SLOT_streamWrite = 90,
  ORV_SLOT_streamWriteNumber = 91,
  ORV_SLOT_streamNewline = 92,
  ORV_SLOT_streamBuffering = 93,
  ORV_SLOT_streamIoControl = 94,
  ORV_SLOT_streamRead = 95,
  ORV_SLOT_allocFileIds = 96,
  ORV_SLOT_pushExtensionBlock = 97,
  ORV_SLOT_getExtensionBlock = 98,
  ORV_SLOT_callHookById = 99,
  ORV_SLOT_lookupNamedValue = 100,
  ORV_SLOT_queueCall = 101,
  ORV_API_SLOT_COUNT = 102
};

typedef void (*OrvApiSlot)(void);
/* The function a queued call runs (orv_queueCall). */
typedef void (*OrvQueuedCall)(EngineContext* ctx, int32_t arg);

typedef const char* (*OrvSlotFn_engineVersionText)(void);
typedef int32_t (*OrvSlotFn_functionArgCounts)(EngineContext*, const char*, const char*, int32_t, bool, int32_t*,
                                               int32_t*);
typedef int32_t (*OrvSlotFn_prepareFunctionArgCall)(EngineContext*, int32_t, int32_t, int32_t, bool);
typedef const BuiltinEntry* (*OrvSlotFn_findBuiltinEntry)(EngineContext*, const char*, const BuiltinEntry*, int32_t,
                                                          int32_t*);
typedef const BuiltinEntry* (*OrvSlotFn_builtinEntryAt)(EngineContext*, int32_t);
typedef int32_t (*OrvSlotFn_callBuiltinByPointer)(EngineContext*, BuiltinFunction, int32_t, int32_t);
typedef int32_t (*OrvSlotFn_callByName)(EngineContext*, const char*, int32_t, int32_t, int32_t, bool, bool, bool);
typedef int32_t (*OrvSlotFn_compileForStr2obj)(EngineContext*, const char*, int32_t, int32_t*);
typedef int32_t (*OrvSlotFn_checkStr2objCode)(EngineContext*);
typedef int32_t (*OrvSlotFn_discardCallFrame)(EngineContext*);
typedef void (*OrvSlotFn_clearErrorState)(EngineContext*);
typedef int32_t (*OrvSlotFn_runCode)(EngineContext*, int32_t);
typedef int32_t (*OrvSlotFn_raiseErrorId)(EngineContext*, const char*, int32_t, const char*, int32_t);
typedef bool (*OrvSlotFn_inUserFunction)(EngineContext*);
typedef bool (*OrvSlotFn_pollInterrupt)(EngineContext*);
typedef void (*OrvSlotFn_getStackDepth)(EngineContext*, int32_t*);
typedef int32_t (*OrvSlotFn_unwindFrames)(EngineContext*, int32_t);
typedef void (*OrvSlotFn_saveCodePosition)(EngineContext*, int32_t*);
typedef void (*OrvSlotFn_restoreCodePosition)(EngineContext*, const int32_t*);
typedef int32_t (*OrvSlotFn_checkArgs)(EngineContext*, int32_t, const char*);
typedef int32_t (*OrvSlotFn_pushRealScalar)(EngineContext*, double);
typedef int32_t (*OrvSlotFn_pushInf)(EngineContext*);
typedef int32_t (*OrvSlotFn_pushNaN)(EngineContext*);
typedef int32_t (*OrvSlotFn_pushLogicalScalar)(EngineContext*, int32_t);
typedef int32_t (*OrvSlotFn_pushComplexScalar)(EngineContext*, double, double);
typedef int32_t (*OrvSlotFn_pushEmpty)(EngineContext*);
typedef int32_t (*OrvSlotFn_pushVoid)(EngineContext*);
typedef int32_t (*OrvSlotFn_pushToken)(EngineContext*, int32_t);
typedef int32_t (*OrvSlotFn_getToken)(EngineContext*, int32_t, int32_t*);
typedef int32_t (*OrvSlotFn_pushNewMatrix)(EngineContext*, int32_t, int32_t, double**, double**);
typedef int32_t (*OrvSlotFn_pushNewDoubleArray)(EngineContext*, int32_t, const int32_t*, double**, double**);
typedef int32_t (*OrvSlotFn_pushNewSingleArray)(EngineContext*, int32_t, const int32_t*, float**, float**);
typedef int32_t (*OrvSlotFn_pushNewTypedArray)(EngineContext*, int32_t, const int32_t*, int32_t, int32_t, void**);
typedef int32_t (*OrvSlotFn_pushNewCharArray)(EngineContext*, int32_t, const int32_t*, uint16_t**);
typedef int32_t (*OrvSlotFn_pushNewLogicalArray)(EngineContext*, int32_t, const int32_t*, uint8_t**);
typedef int32_t (*OrvSlotFn_popMatrix)(EngineContext*, int32_t*, int32_t*, double**, double**);
typedef int32_t (*OrvSlotFn_popRealScalar)(EngineContext*, double*);
typedef int32_t (*OrvSlotFn_popComplexScalar)(EngineContext*, double*, double*);
typedef int32_t (*OrvSlotFn_popInteger)(EngineContext*, int32_t*);
typedef int32_t (*OrvSlotFn_popBoolean)(EngineContext*, bool*);
typedef int32_t (*OrvSlotFn_popCondition)(EngineContext*, bool*);
typedef int32_t (*OrvSlotFn_getPlainMatrix)(EngineContext*, int32_t, int32_t*, int32_t*, double**, double**);
typedef int32_t (*OrvSlotFn_getRealScalar)(EngineContext*, int32_t, double*);
typedef int32_t (*OrvSlotFn_getBoolean)(EngineContext*, int32_t, bool*);
typedef int32_t (*OrvSlotFn_getDims)(EngineContext*, int32_t, int32_t*, const int32_t**, int32_t*);
typedef int32_t (*OrvSlotFn_getDoubleArray)(EngineContext*, int32_t, int32_t*, const int32_t**, int32_t*, double**,
                                            double**);
typedef int32_t (*OrvSlotFn_getSingleArray)(EngineContext*, int32_t, int32_t*, const int32_t**, int32_t*, float**,
                                            float**);
typedef int32_t (*OrvSlotFn_getIntegerArray)(EngineContext*, int32_t, int32_t*, const int32_t**, int32_t*, int32_t*,
                                             uint8_t*, void**);
typedef int32_t (*OrvSlotFn_unifyClasses)(EngineContext*, int32_t);
typedef int32_t (*OrvSlotFn_getConformingArgs)(EngineContext*, int32_t, int32_t*, const int32_t**, int32_t*,
                                               double**, double**, float**, float**, void**, int32_t*, uint8_t*,
                                               uint8_t*);
typedef int32_t (*OrvSlotFn_realPart)(EngineContext*);
typedef int32_t (*OrvSlotFn_makeComplex)(EngineContext*, void**);
typedef int32_t (*OrvSlotFn_isCharArray)(EngineContext*, int32_t);
typedef int32_t (*OrvSlotFn_isLogicalArray)(EngineContext*, int32_t);
typedef int32_t (*OrvSlotFn_convertToFloat)(EngineContext*, int32_t, int32_t, uint8_t*);
typedef int32_t (*OrvSlotFn_convertToInteger)(EngineContext*, int32_t, int32_t, int32_t);
typedef int32_t (*OrvSlotFn_pushText)(EngineContext*, int32_t, const char*);
typedef int32_t (*OrvSlotFn_pushWideText)(EngineContext*, int32_t, const uint16_t*);
typedef int32_t (*OrvSlotFn_reserveCharArray)(EngineContext*, int32_t*, char**);
typedef int32_t (*OrvSlotFn_finishCharArray)(EngineContext*, int32_t);
typedef int32_t (*OrvSlotFn_reserveWideCharArray)(EngineContext*, int32_t*, uint16_t**);
typedef int32_t (*OrvSlotFn_finishWideCharArray)(EngineContext*, int32_t);
typedef int32_t (*OrvSlotFn_reserveUtf8Buffer)(EngineContext*, int32_t*, char**);
typedef int32_t (*OrvSlotFn_decodeUtf8Value)(EngineContext*, int32_t);
typedef int32_t (*OrvSlotFn_pushUtf8Text)(EngineContext*, int32_t, const char*);
typedef int32_t (*OrvSlotFn_popText)(EngineContext*, char*, int32_t, int32_t*);
typedef int32_t (*OrvSlotFn_getText)(EngineContext*, int32_t, char*, int32_t, int32_t*);
typedef int32_t (*OrvSlotFn_toCString)(EngineContext*, int32_t, char**, int32_t*);
typedef int32_t (*OrvSlotFn_encodeText)(EngineContext*, int32_t, int32_t);
typedef int32_t (*OrvSlotFn_reserveScratch)(EngineContext*, int32_t, void**);
typedef void (*OrvSlotFn_freeDataSpace)(EngineContext*, int32_t*, void**);
typedef void (*OrvSlotFn_dropValues)(EngineContext*, int32_t, int32_t);
typedef void (*OrvSlotFn_rollValues)(EngineContext*, int32_t, int32_t);
typedef void (*OrvSlotFn_reverseValues)(EngineContext*, int32_t);
typedef int32_t (*OrvSlotFn_pickValues)(EngineContext*, int32_t, int32_t);
typedef int32_t (*OrvSlotFn_transposeTyped)(EngineContext*);
typedef int32_t (*OrvSlotFn_makeList)(EngineContext*, int32_t, int32_t, const char*, int32_t);
typedef int32_t (*OrvSlotFn_getList)(EngineContext*, int32_t, int32_t*, ElementRecord**);
typedef int32_t (*OrvSlotFn_pushListElement)(EngineContext*, int32_t, int32_t);
typedef int32_t (*OrvSlotFn_pushStructField)(EngineContext*, int32_t, const char*, int32_t);
typedef int32_t (*OrvSlotFn_spreadList)(EngineContext*, int32_t*);
typedef int32_t (*OrvSlotFn_getFieldNameAt)(EngineContext*, int32_t, int32_t, const char**, int32_t*);
typedef int32_t (*OrvSlotFn_serializedSize)(EngineContext*, int32_t, int32_t*);
typedef int32_t (*OrvSlotFn_serializeValue)(EngineContext*, int32_t, double*);
typedef int32_t (*OrvSlotFn_deserializeValue)(EngineContext*, const double*);
typedef int32_t (*OrvSlotFn_setOptions)(EngineContext*, int32_t, const OptionDescriptor*);
typedef int32_t (*OrvSlotFn_getOptionValue)(EngineContext*, int32_t, const char*, const OptionDescriptor*);
typedef int32_t (*OrvSlotFn_popScalarOrDefault)(EngineContext*, double, double*);
typedef int32_t (*OrvSlotFn_getOptionNumber)(EngineContext*, int32_t, const char*, const OptionDescriptor*, double,
                                             double*);
typedef int32_t (*OrvSlotFn_getOptionBool)(EngineContext*, int32_t, const char*, const OptionDescriptor*, bool,
                                           bool*);
typedef int32_t (*OrvSlotFn_streamWrite)(EngineContext*, int32_t, const char*, int32_t);
typedef int32_t (*OrvSlotFn_streamWriteNumber)(EngineContext*, int32_t, double);
typedef int32_t (*OrvSlotFn_streamNewline)(EngineContext*, int32_t);
typedef int32_t (*OrvSlotFn_streamBuffering)(EngineContext*, int32_t, int32_t);
typedef int32_t (*OrvSlotFn_streamIoControl)(EngineContext*, int32_t, int32_t, int32_t, int32_t*, int32_t*);
typedef int32_t (*OrvSlotFn_streamRead)(EngineContext*, int32_t, char*, int32_t, int32_t, int32_t*);
typedef int32_t (*OrvSlotFn_allocFileIds)(EngineContext*, int32_t);
typedef int32_t (*OrvSlotFn_pushExtensionBlock)(EngineContext*, int32_t, void**);
typedef int32_t (*OrvSlotFn_getExtensionBlock)(EngineContext*, int32_t, int32_t*, void**);
typedef int32_t (*OrvSlotFn_callHookById)(EngineContext*, const char*, int32_t, intptr_t);
typedef int32_t (*OrvSlotFn_lookupNamedValue)(EngineContext*, const char*);
typedef int32_t (*OrvSlotFn_queueCall)(EngineContext*, OrvQueuedCall, int32_t);

/* Word n of the vector at the head of the context. */
static inline OrvApiSlot orvApiSlot(EngineContext* ctx, int n) {
  OrvApiSlot f;
  memcpy(&f, (const char*)(const void*)ctx + (size_t)n * sizeof(OrvApiSlot), sizeof f);
  return f;
}
#define ORV_CALL(ctx, name) ((OrvSlotFn_##name)orvApiSlot((ctx), ORV_SLOT_##name))

/* The forwarders: orv_<name> calls slot <name> and does nothing else. */
static inline const char* orv_engineVersionText(EngineContext* ctx) { return ORV_CALL(ctx, engineVersionText)(); }
static inline int32_t orv_functionArgCounts(EngineContext* ctx, const char* name, const char* className,
                                            int32_t library, bool withUseLists, int32_t* nargin, int32_t* nargout) {
  return ORV_CALL(ctx, functionArgCounts)(ctx, name, className, library, withUseLists, nargin, nargout);
}
static inline int32_t orv_prepareFunctionArgCall(EngineContext* ctx, int32_t depth, int32_t nargin, int32_t nargout,
                                                 bool returnToCaller) {
  return ORV_CALL(ctx, prepareFunctionArgCall)(ctx, depth, nargin, nargout, returnToCaller);
}
static inline const BuiltinEntry* orv_findBuiltinEntry(EngineContext* ctx, const char* name,
                                                       const BuiltinEntry* after, int32_t kind, int32_t* index) {
  return ORV_CALL(ctx, findBuiltinEntry)(ctx, name, after, kind, index);
}
static inline const BuiltinEntry* orv_builtinEntryAt(EngineContext* ctx, int32_t k) {
  return ORV_CALL(ctx, builtinEntryAt)(ctx, k);
}
static inline int32_t orv_callBuiltinByPointer(EngineContext* ctx, BuiltinFunction fn, int32_t nargin,
                                               int32_t nargout) {
  return ORV_CALL(ctx, callBuiltinByPointer)(ctx, fn, nargin, nargout);
}
static inline int32_t orv_callByName(EngineContext* ctx, const char* name, int32_t library, int32_t nargin,
                                     int32_t nargout, bool userOnly, bool skipUser, bool savePosition) {
  return ORV_CALL(ctx, callByName)(ctx, name, library, nargin, nargout, userOnly, skipUser, savePosition);
}
static inline int32_t orv_compileForStr2obj(EngineContext* ctx, const char* text, int32_t length,
                                            int32_t* nresults) {
  return ORV_CALL(ctx, compileForStr2obj)(ctx, text, length, nresults);
}
static inline int32_t orv_checkStr2objCode(EngineContext* ctx) { return ORV_CALL(ctx, checkStr2objCode)(ctx); }
static inline int32_t orv_discardCallFrame(EngineContext* ctx) { return ORV_CALL(ctx, discardCallFrame)(ctx); }
static inline void orv_clearErrorState(EngineContext* ctx) { ORV_CALL(ctx, clearErrorState)(ctx); }
static inline int32_t orv_runCode(EngineContext* ctx, int32_t yield) { return ORV_CALL(ctx, runCode)(ctx, yield); }
static inline int32_t orv_raiseErrorId(EngineContext* ctx, const char* identifier, int32_t identifierLength,
                                       const char* message, int32_t messageLength) {
  return ORV_CALL(ctx, raiseErrorId)(ctx, identifier, identifierLength, message, messageLength);
}
static inline bool orv_inUserFunction(EngineContext* ctx) { return ORV_CALL(ctx, inUserFunction)(ctx); }
static inline bool orv_pollInterrupt(EngineContext* ctx) { return ORV_CALL(ctx, pollInterrupt)(ctx); }
static inline void orv_getStackDepth(EngineContext* ctx, int32_t* words) {
  ORV_CALL(ctx, getStackDepth)(ctx, words);
}
static inline int32_t orv_unwindFrames(EngineContext* ctx, int32_t target) {
  return ORV_CALL(ctx, unwindFrames)(ctx, target);
}
static inline void orv_saveCodePosition(EngineContext* ctx, int32_t* saved) {
  ORV_CALL(ctx, saveCodePosition)(ctx, saved);
}
static inline void orv_restoreCodePosition(EngineContext* ctx, const int32_t* saved) {
  ORV_CALL(ctx, restoreCodePosition)(ctx, saved);
}
static inline int32_t orv_checkArgs(EngineContext* ctx, int32_t nargin, const char* signature) {
  return ORV_CALL(ctx, checkArgs)(ctx, nargin, signature);
}
static inline int32_t orv_pushRealScalar(EngineContext* ctx, double x) {
  return ORV_CALL(ctx, pushRealScalar)(ctx, x);
}
static inline int32_t orv_pushInf(EngineContext* ctx) { return ORV_CALL(ctx, pushInf)(ctx); }
static inline int32_t orv_pushNaN(EngineContext* ctx) { return ORV_CALL(ctx, pushNaN)(ctx); }
static inline int32_t orv_pushLogicalScalar(EngineContext* ctx, int32_t v) {
  return ORV_CALL(ctx, pushLogicalScalar)(ctx, v);
}
static inline int32_t orv_pushComplexScalar(EngineContext* ctx, double re, double im) {
  return ORV_CALL(ctx, pushComplexScalar)(ctx, re, im);
}
static inline int32_t orv_pushEmpty(EngineContext* ctx) { return ORV_CALL(ctx, pushEmpty)(ctx); }
static inline int32_t orv_pushVoid(EngineContext* ctx) { return ORV_CALL(ctx, pushVoid)(ctx); }
static inline int32_t orv_pushToken(EngineContext* ctx, int32_t n) { return ORV_CALL(ctx, pushToken)(ctx, n); }
static inline int32_t orv_getToken(EngineContext* ctx, int32_t depth, int32_t* n) {
  return ORV_CALL(ctx, getToken)(ctx, depth, n);
}
static inline int32_t orv_pushNewMatrix(EngineContext* ctx, int32_t rows, int32_t cols, double** re, double** im) {
  return ORV_CALL(ctx, pushNewMatrix)(ctx, rows, cols, re, im);
}
static inline int32_t orv_pushNewDoubleArray(EngineContext* ctx, int32_t ndims, const int32_t* dims, double** re,
                                             double** im) {
  return ORV_CALL(ctx, pushNewDoubleArray)(ctx, ndims, dims, re, im);
}
static inline int32_t orv_pushNewSingleArray(EngineContext* ctx, int32_t ndims, const int32_t* dims, float** re,
                                             float** im) {
  return ORV_CALL(ctx, pushNewSingleArray)(ctx, ndims, dims, re, im);
}
static inline int32_t orv_pushNewTypedArray(EngineContext* ctx, int32_t ndims, const int32_t* dims,
                                            int32_t elementSize, int32_t isUnsigned, void** data) {
  return ORV_CALL(ctx, pushNewTypedArray)(ctx, ndims, dims, elementSize, isUnsigned, data);
}
static inline int32_t orv_pushNewCharArray(EngineContext* ctx, int32_t ndims, const int32_t* dims,
                                           uint16_t** data) {
  return ORV_CALL(ctx, pushNewCharArray)(ctx, ndims, dims, data);
}
static inline int32_t orv_pushNewLogicalArray(EngineContext* ctx, int32_t ndims, const int32_t* dims,
                                              uint8_t** data) {
  return ORV_CALL(ctx, pushNewLogicalArray)(ctx, ndims, dims, data);
}
static inline int32_t orv_popMatrix(EngineContext* ctx, int32_t* rows, int32_t* cols, double** re, double** im) {
  return ORV_CALL(ctx, popMatrix)(ctx, rows, cols, re, im);
}
static inline int32_t orv_popRealScalar(EngineContext* ctx, double* x) {
  return ORV_CALL(ctx, popRealScalar)(ctx, x);
}
static inline int32_t orv_popComplexScalar(EngineContext* ctx, double* re, double* im) {
  return ORV_CALL(ctx, popComplexScalar)(ctx, re, im);
}
static inline int32_t orv_popInteger(EngineContext* ctx, int32_t* n) { return ORV_CALL(ctx, popInteger)(ctx, n); }
static inline int32_t orv_popBoolean(EngineContext* ctx, bool* b) { return ORV_CALL(ctx, popBoolean)(ctx, b); }
static inline int32_t orv_popCondition(EngineContext* ctx, bool* b) { return ORV_CALL(ctx, popCondition)(ctx, b); }
static inline int32_t orv_getPlainMatrix(EngineContext* ctx, int32_t depth, int32_t* rows, int32_t* cols,
                                         double** re, double** im) {
  return ORV_CALL(ctx, getPlainMatrix)(ctx, depth, rows, cols, re, im);
}
static inline int32_t orv_getRealScalar(EngineContext* ctx, int32_t depth, double* x) {
  return ORV_CALL(ctx, getRealScalar)(ctx, depth, x);
}
static inline int32_t orv_getBoolean(EngineContext* ctx, int32_t depth, bool* b) {
  return ORV_CALL(ctx, getBoolean)(ctx, depth, b);
}
static inline int32_t orv_getDims(EngineContext* ctx, int32_t depth, int32_t* ndims, const int32_t** dims,
                                  int32_t* count) {
  return ORV_CALL(ctx, getDims)(ctx, depth, ndims, dims, count);
}
static inline int32_t orv_getDoubleArray(EngineContext* ctx, int32_t depth, int32_t* ndims, const int32_t** dims,
                                         int32_t* count, double** re, double** im) {
  return ORV_CALL(ctx, getDoubleArray)(ctx, depth, ndims, dims, count, re, im);
}
static inline int32_t orv_getSingleArray(EngineContext* ctx, int32_t depth, int32_t* ndims, const int32_t** dims,
                                         int32_t* count, float** re, float** im) {
  return ORV_CALL(ctx, getSingleArray)(ctx, depth, ndims, dims, count, re, im);
}
static inline int32_t orv_getIntegerArray(EngineContext* ctx, int32_t depth, int32_t* ndims, const int32_t** dims,
                                          int32_t* count, int32_t* elementSize, uint8_t* isUnsigned, void** data) {
  return ORV_CALL(ctx, getIntegerArray)(ctx, depth, ndims, dims, count, elementSize, isUnsigned, data);
}
static inline int32_t orv_unifyClasses(EngineContext* ctx, int32_t n) {
  return ORV_CALL(ctx, unifyClasses)(ctx, n);
}
static inline int32_t orv_getConformingArgs(EngineContext* ctx, int32_t n, int32_t* ndims, const int32_t** dims,
                                            int32_t* count, double** re, double** im, float** singleRe,
                                            float** singleIm, void** intData, int32_t* intSize,
                                            uint8_t* intUnsigned, uint8_t* nonScalar) {
  return ORV_CALL(ctx, getConformingArgs)(ctx, n, ndims, dims, count, re, im, singleRe, singleIm, intData, intSize,
                                          intUnsigned, nonScalar);
}
static inline int32_t orv_realPart(EngineContext* ctx) { return ORV_CALL(ctx, realPart)(ctx); }
static inline int32_t orv_makeComplex(EngineContext* ctx, void** im) { return ORV_CALL(ctx, makeComplex)(ctx, im); }
static inline int32_t orv_isCharArray(EngineContext* ctx, int32_t depth) {
  return ORV_CALL(ctx, isCharArray)(ctx, depth);
}
static inline int32_t orv_isLogicalArray(EngineContext* ctx, int32_t depth) {
  return ORV_CALL(ctx, isLogicalArray)(ctx, depth);
}
static inline int32_t orv_convertToFloat(EngineContext* ctx, int32_t depth, int32_t toSingle, uint8_t* changed) {
  return ORV_CALL(ctx, convertToFloat)(ctx, depth, toSingle, changed);
}
static inline int32_t orv_convertToInteger(EngineContext* ctx, int32_t depth, int32_t elementSize,
                                           int32_t isUnsigned) {
  return ORV_CALL(ctx, convertToInteger)(ctx, depth, elementSize, isUnsigned);
}
static inline int32_t orv_pushText(EngineContext* ctx, int32_t len, const char* bytes) {
  return ORV_CALL(ctx, pushText)(ctx, len, bytes);
}
static inline int32_t orv_pushWideText(EngineContext* ctx, int32_t len, const uint16_t* chars) {
  return ORV_CALL(ctx, pushWideText)(ctx, len, chars);
}
static inline int32_t orv_reserveCharArray(EngineContext* ctx, int32_t* n, char** buffer) {
  return ORV_CALL(ctx, reserveCharArray)(ctx, n, buffer);
}
static inline int32_t orv_finishCharArray(EngineContext* ctx, int32_t len) {
  return ORV_CALL(ctx, finishCharArray)(ctx, len);
}
static inline int32_t orv_reserveWideCharArray(EngineContext* ctx, int32_t* n, uint16_t** buffer) {
  return ORV_CALL(ctx, reserveWideCharArray)(ctx, n, buffer);
}
static inline int32_t orv_finishWideCharArray(EngineContext* ctx, int32_t len) {
  return ORV_CALL(ctx, finishWideCharArray)(ctx, len);
}
static inline int32_t orv_reserveUtf8Buffer(EngineContext* ctx, int32_t* n, char** buffer) {
  return ORV_CALL(ctx, reserveUtf8Buffer)(ctx, n, buffer);
}
static inline int32_t orv_decodeUtf8Value(EngineContext* ctx, int32_t nbytes) {
  return ORV_CALL(ctx, decodeUtf8Value)(ctx, nbytes);
}
static inline int32_t orv_pushUtf8Text(EngineContext* ctx, int32_t len, const char* bytes) {
  return ORV_CALL(ctx, pushUtf8Text)(ctx, len, bytes);
}
static inline int32_t orv_popText(EngineContext* ctx, char* buffer, int32_t capacity, int32_t* len) {
  return ORV_CALL(ctx, popText)(ctx, buffer, capacity, len);
}
static inline int32_t orv_getText(EngineContext* ctx, int32_t depth, char* buffer, int32_t capacity, int32_t* len) {
  return ORV_CALL(ctx, getText)(ctx, depth, buffer, capacity, len);
}
static inline int32_t orv_toCString(EngineContext* ctx, int32_t depth, char** text, int32_t* len) {
  return ORV_CALL(ctx, toCString)(ctx, depth, text, len);
}
static inline int32_t orv_encodeText(EngineContext* ctx, int32_t depth, int32_t addNul) {
  return ORV_CALL(ctx, encodeText)(ctx, depth, addNul);
}
static inline int32_t orv_reserveScratch(EngineContext* ctx, int32_t units, void** pointer) {
  return ORV_CALL(ctx, reserveScratch)(ctx, units, pointer);
}
static inline void orv_freeDataSpace(EngineContext* ctx, int32_t* bytes, void** pointer) {
  ORV_CALL(ctx, freeDataSpace)(ctx, bytes, pointer);
}
static inline void orv_dropValues(EngineContext* ctx, int32_t keep, int32_t n) {
  ORV_CALL(ctx, dropValues)(ctx, keep, n);
}
static inline void orv_rollValues(EngineContext* ctx, int32_t n, int32_t k) {
  ORV_CALL(ctx, rollValues)(ctx, n, k);
}
static inline void orv_reverseValues(EngineContext* ctx, int32_t n) { ORV_CALL(ctx, reverseValues)(ctx, n); }
static inline int32_t orv_pickValues(EngineContext* ctx, int32_t depth, int32_t n) {
  return ORV_CALL(ctx, pickValues)(ctx, depth, n);
}
static inline int32_t orv_transposeTyped(EngineContext* ctx) { return ORV_CALL(ctx, transposeTyped)(ctx); }
static inline int32_t orv_makeList(EngineContext* ctx, int32_t n, int32_t append, const char* name,
                                   int32_t nameLength) {
  return ORV_CALL(ctx, makeList)(ctx, n, append, name, nameLength);
}
static inline int32_t orv_getList(EngineContext* ctx, int32_t depth, int32_t* count, ElementRecord** first) {
  return ORV_CALL(ctx, getList)(ctx, depth, count, first);
}
static inline int32_t orv_pushListElement(EngineContext* ctx, int32_t depth, int32_t i) {
  return ORV_CALL(ctx, pushListElement)(ctx, depth, i);
}
static inline int32_t orv_pushStructField(EngineContext* ctx, int32_t depth, const char* name, int32_t nameLength) {
  return ORV_CALL(ctx, pushStructField)(ctx, depth, name, nameLength);
}
static inline int32_t orv_spreadList(EngineContext* ctx, int32_t* count) {
  return ORV_CALL(ctx, spreadList)(ctx, count);
}
static inline int32_t orv_getFieldNameAt(EngineContext* ctx, int32_t depth, int32_t i, const char** name,
                                         int32_t* length) {
  return ORV_CALL(ctx, getFieldNameAt)(ctx, depth, i, name, length);
}
static inline int32_t orv_serializedSize(EngineContext* ctx, int32_t depth, int32_t* n) {
  return ORV_CALL(ctx, serializedSize)(ctx, depth, n);
}
static inline int32_t orv_serializeValue(EngineContext* ctx, int32_t depth, double* slots) {
  return ORV_CALL(ctx, serializeValue)(ctx, depth, slots);
}
static inline int32_t orv_deserializeValue(EngineContext* ctx, const double* slots) {
  return ORV_CALL(ctx, deserializeValue)(ctx, slots);
}
static inline int32_t orv_setOptions(EngineContext* ctx, int32_t nargin, const OptionDescriptor* table) {
  return ORV_CALL(ctx, setOptions)(ctx, nargin, table);
}
static inline int32_t orv_getOptionValue(EngineContext* ctx, int32_t depth, const char* name,
                                         const OptionDescriptor* table) {
  return ORV_CALL(ctx, getOptionValue)(ctx, depth, name, table);
}
static inline int32_t orv_popScalarOrDefault(EngineContext* ctx, double fallback, double* out) {
  return ORV_CALL(ctx, popScalarOrDefault)(ctx, fallback, out);
}
static inline int32_t orv_getOptionNumber(EngineContext* ctx, int32_t depth, const char* name,
                                          const OptionDescriptor* table, double fallback, double* out) {
  return ORV_CALL(ctx, getOptionNumber)(ctx, depth, name, table, fallback, out);
}
static inline int32_t orv_getOptionBool(EngineContext* ctx, int32_t depth, const char* name,
                                        const OptionDescriptor* table, bool fallback, bool* out) {
  return ORV_CALL(ctx, getOptionBool)(ctx, depth, name, table, fallback, out);
}
static inline int32_t orv_streamWrite(EngineContext* ctx, int32_t fd, const char* bytes, int32_t length) {
  return ORV_CALL(ctx, streamWrite)(ctx, fd, bytes, length);
}
static inline int32_t orv_streamWriteNumber(EngineContext* ctx, int32_t fd, double x) {
  return ORV_CALL(ctx, streamWriteNumber)(ctx, fd, x);
}
static inline int32_t orv_streamNewline(EngineContext* ctx, int32_t fd) {
  return ORV_CALL(ctx, streamNewline)(ctx, fd);
}
static inline int32_t orv_streamBuffering(EngineContext* ctx, int32_t fd, int32_t on) {
  return ORV_CALL(ctx, streamBuffering)(ctx, fd, on);
}
static inline int32_t orv_streamIoControl(EngineContext* ctx, int32_t fd, int32_t code, int32_t value,
                                          int32_t* outValue, int32_t* outFlag) {
  return ORV_CALL(ctx, streamIoControl)(ctx, fd, code, value, outValue, outFlag);
}
static inline int32_t orv_streamRead(EngineContext* ctx, int32_t fd, char* buffer, int32_t length, int32_t lineMode,
                                     int32_t* count) {
  return ORV_CALL(ctx, streamRead)(ctx, fd, buffer, length, lineMode, count);
}
static inline int32_t orv_allocFileIds(EngineContext* ctx, int32_t n) {
  return ORV_CALL(ctx, allocFileIds)(ctx, n);
}
static inline int32_t orv_pushExtensionBlock(EngineContext* ctx, int32_t nbytes, void** data) {
  return ORV_CALL(ctx, pushExtensionBlock)(ctx, nbytes, data);
}
static inline int32_t orv_getExtensionBlock(EngineContext* ctx, int32_t depth, int32_t* nbytes, void** data) {
  return ORV_CALL(ctx, getExtensionBlock)(ctx, depth, nbytes, data);
}
static inline int32_t orv_callHookById(EngineContext* ctx, const char* hookName, int32_t classWord, intptr_t arg) {
  return ORV_CALL(ctx, callHookById)(ctx, hookName, classWord, arg);
}
static inline int32_t orv_lookupNamedValue(EngineContext* ctx, const char* name) {
  return ORV_CALL(ctx, lookupNamedValue)(ctx, name);
}
static inline int32_t orv_queueCall(EngineContext* ctx, OrvQueuedCall fn, int32_t arg) {
  return ORV_CALL(ctx, queueCall)(ctx, fn, arg);
}

/* One banner line on descriptor 1: the text, then the descriptor's line end;
 * the status of the line end. A banner that names a library the extension is
 * built on gives the version of that library in this build (its version
 * macro or version call), not a fixed number. */
static inline int32_t orvPrintBannerLine(EngineContext* ctx, const char* text) {
  (void)orv_streamWrite(ctx, 1, text, -1);
  return orv_streamNewline(ctx, 1);
}

/* A double as an int32, truncated toward zero, saturated as the engine's own
 * conversion does it: NaN gives 0, the infinities and values beyond the range
 * its ends (a plain cast is undefined there). Every library converts its
 * doubles to integers through this. */
static inline int32_t orvClampToInt32(double x) {
  if (x != x) return 0;
  if (x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  return (int32_t)x;
}

/* ---------------------------------------------------------------------------
 * The current interface's exports */

typedef int32_t (*GetORVExtensionsVersionFn)(void);
typedef int32_t (*InstallORVExtensionsFn)(EngineContext* ctx, int32_t reserved, const BuiltinEntry** table);
typedef void (*ShutdownORVExtensionsFn)(EngineContext* ctx);

ORV_EXPORT int32_t GetORVExtensionsVersion(void);
ORV_EXPORT int32_t InstallORVExtensions(EngineContext* ctx, int32_t reserved, const BuiltinEntry** table);
ORV_EXPORT void ShutdownORVExtensions(EngineContext* ctx);

/* ---------------------------------------------------------------------------
 * The older interface
 *
 * A function of an older library is called with a record that it passes to
 * every callback. Arguments are numbered 1 .. nargin; the results are the
 * values the function creates, in the order the engine's convention needs
 * (the first output last). A callback answers 1 on success and 0 on failure
 * with the status in the record's error word (where a callback answers
 * otherwise, it says so); the function then answers 0 at once, and the call
 * fails with that status. Pointers handed out stay valid until the next
 * value is created or removed. */

typedef struct ExtensionCallbacks ExtensionCallbacks;

/* A reference to a value or to an element inside a list: kind 0 other, 1
 * array, 2 list, 3 structure; the value's descriptor (or the element's
 * record, whose first three words are the same) and its data. */
typedef struct ExtensionValueRef {
  int32_t kind;
  ValueHeader* header;
  void* data;
} ExtensionValueRef;

enum ExtensionValueKind { EXT_KIND_OTHER = 0, EXT_KIND_ARRAY = 1, EXT_KIND_LIST = 2, EXT_KIND_STRUCT = 3 };

/* Classes of the callbacks' arrays; with the element size (1, 2, 4 or 8
 * bytes) they name the engine's class: real with 8 is double, real with 4
 * single, signed with 4 int32 ... Complex data hold all real parts, then all
 * imaginary parts. */
enum ExtensionClass {
  EXT_CLASS_SIGNED = 0,
  EXT_CLASS_UNSIGNED = 1,
  EXT_CLASS_REAL = 2,
  EXT_CLASS_COMPLEX = 3,
  EXT_CLASS_CHAR = 4,   /* 16-bit units */
  EXT_CLASS_LOGICAL = 5 /* bytes */
};

#define EXT_FIELD_NAME_BYTES 32

struct ExtensionCallbacks {
  int32_t version;      /* word 0: ORV_CALLBACKS_INTERFACE_VERSION */
  int32_t versionAgain; /* word 1: the same */
  /* word 2: argument i as a plain double matrix, im null when real */
  int32_t (*extGetMatrixArg)(ExtensionCallbacks* rec, int32_t i, int32_t* rows, int32_t* cols, double** re,
                             double** im);
  /* 3: argument i rewritten in place as NUL-terminated 8-bit text */
  int32_t (*extGetStringArg)(ExtensionCallbacks* rec, int32_t i, char** text, int32_t* length);
  /* 4: a new double matrix, complex when im is not null */
  int32_t (*extNewMatrix)(ExtensionCallbacks* rec, int32_t rows, int32_t cols, double** re, double** im);
  /* 5: a temporary 8-bit buffer of n bytes (-1 all the free space but 6
   * units, -2 half of it); its size is then in tempUnits */
  int32_t (*extAllocTemp)(ExtensionCallbacks* rec, int32_t n, void** buffer);
  /* 6: the temporary buffer becomes a 1 x n char array of its bytes (a result) */
  int32_t (*extFreeTemp)(ExtensionCallbacks* rec);
  /* 7: n bytes from the end of the scratch area lent for the call; null (error 3) when they do not fit */
  void* (*extAllocScratch)(ExtensionCallbacks* rec, int32_t n);
  /* 8: the text and a line end on descriptor 1; answers the status (0 written) */
  int32_t (*extPrintLine)(ExtensionCallbacks* rec, const char* text);
  /* 9: dimensions, element size, class and data of argument i; any out-pointer may be null */
  int32_t (*extGetArgClass)(ExtensionCallbacks* rec, int32_t i, int32_t* ndims, const int32_t** dims,
                            int32_t* elementSize, int32_t* classCode, void** data);
  /* 10: a new N-d array; one dimension of -1 asks how many fit (nothing is
   * pushed, the dimension is set to the count) */
  int32_t (*extNewArray)(ExtensionCallbacks* rec, int32_t ndims, int32_t* dims, int32_t elementSize,
                         int32_t classCode, void** data);
  /* 11: a reference to argument i */
  int32_t (*extGetArgKind)(ExtensionCallbacks* rec, int32_t i, ExtensionValueRef* ref);
  /* 12: dimensions, element size, class and data of an array reference */
  int32_t (*extDescribeValue)(ExtensionCallbacks* rec, const ExtensionValueRef* ref, int32_t* ndims,
                              const int32_t** dims, int32_t* elementSize, int32_t* classCode, void** data);
  /* 13: elements of a list or structure */
  int32_t (*extCountElements)(ExtensionCallbacks* rec, const ExtensionValueRef* ref, int32_t* count);
  /* 14: element index (from 1) of a plain list */
  int32_t (*extGetElement)(ExtensionCallbacks* rec, const ExtensionValueRef* ref, int32_t index,
                           ExtensionValueRef* out);
  /* 15: name of field index (from 1) of a structure, at most 31 characters */
  int32_t (*extGetFieldName)(ExtensionCallbacks* rec, const ExtensionValueRef* ref, int32_t index,
                             char name[EXT_FIELD_NAME_BYTES]);
  /* 16: the field of that name of a structure */
  int32_t (*extFindField)(ExtensionCallbacks* rec, const ExtensionValueRef* ref, const char* name,
                          ExtensionValueRef* out);
  /* 17 - 20: lists and structures built value by value */
  int32_t (*extBeginList)(ExtensionCallbacks* rec);
  int32_t (*extAppendToList)(ExtensionCallbacks* rec);
  int32_t (*extBeginStruct)(ExtensionCallbacks* rec);
  int32_t (*extAddField)(ExtensionCallbacks* rec, const char* name);
  /* 21: bytes on a descriptor (length -1: NUL-terminated); with lineEnds
   * each '\n' is written as the descriptor's own line end */
  int32_t (*extWriteText)(ExtensionCallbacks* rec, int32_t fd, const char* text, int32_t length, int32_t lineEnds);
  /* 22: raises an error; answers 0 with the raised code in the error word */
  int32_t (*extRaiseError)(ExtensionCallbacks* rec, const char* identifier, const char* message);
  /* 23: argument i as one number of any numeric class */
  int32_t (*extGetScalarArg)(ExtensionCallbacks* rec, int32_t i, double* re, double* im);
  /* 24, 25: values of the library's own kind */
  int32_t (*extNewOwnBlock)(ExtensionCallbacks* rec, int32_t n, void** data);
  int32_t (*extGetOwnBlockArg)(ExtensionCallbacks* rec, int32_t i, int32_t* bytes, void** data);
  /* 26: structure fields set from n values of name/value pairs on the stack */
  int32_t (*extSetStructFields)(ExtensionCallbacks* rec, int32_t n);
  /* 27, 28: scalars */
  int32_t (*extPushComplex)(ExtensionCallbacks* rec, double re, double im);
  int32_t (*extPushLogical)(ExtensionCallbacks* rec, int32_t value);
  /* 29: 0 (error 221) when the user asks the program to stop */
  int32_t (*extPollInterrupt)(ExtensionCallbacks* rec);
  EngineContext* engine; /* word 30 */
  int32_t nargin;        /* 31 */
  int32_t nargout;       /* 32 */
  int32_t pushed;        /* 33: values created by callbacks during the call */
  int32_t error;         /* 34: status of the last failed callback */
  int32_t tempUnits;     /* 35: size of the temporary buffer while one is held, else -1 */
  void* scratchStart;    /* 36: the free data space lent for the call */
  int32_t scratchBytes;  /* 37: bytes of it still free */
};

#define ORV_CALLBACKS_OFFSET_OK(member, prior) \
  (offsetof(ExtensionCallbacks, member) > offsetof(ExtensionCallbacks, prior))
ORV_STATIC_ASSERT(offsetof(ExtensionCallbacks, versionAgain) == 4, "record layout");
ORV_STATIC_ASSERT(offsetof(ExtensionCallbacks, extGetMatrixArg) == 8, "record layout");
ORV_STATIC_ASSERT(offsetof(ExtensionCallbacks, extPollInterrupt) == 8 + 27 * sizeof(void*), "record layout");
ORV_STATIC_ASSERT(offsetof(ExtensionCallbacks, engine) == 8 + 28 * sizeof(void*), "record layout");
ORV_STATIC_ASSERT(offsetof(ExtensionCallbacks, nargin) == 8 + 29 * sizeof(void*), "record layout");
ORV_STATIC_ASSERT(offsetof(ExtensionCallbacks, tempUnits) == 8 + 29 * sizeof(void*) + 16, "record layout");
ORV_STATIC_ASSERT(ORV_CALLBACKS_OFFSET_OK(scratchStart, tempUnits), "record layout");
ORV_STATIC_ASSERT(ORV_CALLBACKS_OFFSET_OK(scratchBytes, scratchStart), "record layout");
#undef ORV_CALLBACKS_OFFSET_OK

/* A function of an older library: nonzero on success. */
typedef int32_t (*ExtensionFunction)(ExtensionCallbacks* rec, int32_t nargin, int32_t nargout);

#define EXT_FUNCTION_NAME_BYTES 32

/* One row of an older library: a leading '<' in the name makes the function
 * a method of the library's value kind. */
typedef struct ExtensionFunctionRow {
  char name[EXT_FUNCTION_NAME_BYTES];
  ExtensionFunction fn;
  int32_t minIn;
  int32_t maxIn;
  int32_t minOut;
  int32_t maxOut;
} ExtensionFunctionRow;

ORV_STATIC_ASSERT(offsetof(ExtensionFunctionRow, fn) == EXT_FUNCTION_NAME_BYTES, "function row layout");
ORV_STATIC_ASSERT(offsetof(ExtensionFunctionRow, minIn) == EXT_FUNCTION_NAME_BYTES + sizeof(void*),
                  "function row layout");
ORV_STATIC_ASSERT(offsetof(ExtensionFunctionRow, maxOut) == EXT_FUNCTION_NAME_BYTES + sizeof(void*) + 12,
                  "function row layout");

typedef int32_t (*OldInstallFn)(ExtensionCallbacks* rec, const ExtensionFunctionRow** rows);
typedef void (*OldShutdownFn)(ExtensionCallbacks* rec);

/* Hands back the library's rows; answers their number. */
ORV_EXPORT int32_t InstallFn(ExtensionCallbacks* rec, const ExtensionFunctionRow** rows);
ORV_EXPORT void ShutdownFn(ExtensionCallbacks* rec);

#endif
