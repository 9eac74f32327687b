// The stream layer: every input and output of the engine goes through an
// integer file descriptor.
//
//   0 standard input, 1 standard output, 2 standard error, 3 a string sink,
//   1024 and up handed out in blocks by allocFileIds (never reused).
//
// The layer owns no device. Each request is offered to the registered hook
// rows of the operation's name ("+write", "+read", "+fclose", "+iocontrol",
// "+iocbuffering"; engine/builtin.h) in registration order until one answers
// other than 201 (badFileID: "not my descriptor"). The host serves 0 to 2;
// file, socket and serial classes serve the blocks they reserved.
//
// The first limit byte of a hook row (minIn) is its stream flag: for "+write"
// the line end that streamNewline sends it (0 CR, 1 LF, 2 CR LF); for "+read"
// 0 marks a device that line-mode reads fetch one byte at a time.
//
// Standard output and standard error can be redirected to another descriptor,
// optionally keeping a copy on themselves. Descriptor 3 is a caller-owned
// byte buffer; without one, output to it is discarded.
#pragma once
#include <cstdint>

#include "engine/context.h"
#include "engine/text.h"
#include "engine/vm.h"

constexpr int32_t kFirstFileId = 1024;

// Line ends of "+write" rows (their stream flag) are the LineEndMode values
// of engine/text.h: leCR 0, leLF 1, leCRLF 2.

// "+iocontrol" codes.
enum IoControlCode : int32_t {
  iocEndOfFile = 0,  // the int answers nonzero at the end
  iocSeekBegin = 1,  // the int holds the offset
  iocSeekCurrent = 2,
  iocSeekEnd = 3,
  iocTell = 4,  // the int answers the position
  iocFlush = 5,
  iocPrepareRead = 6,  // sent before a binary read
};

// EngineApi 90: write length bytes (-1: a NUL-terminated text) to fd.
// Descriptor 3 appends to the sink (0 and nothing written without one; 3 when
// the text does not fit, one byte of the capacity always staying free).
// Descriptors 1 and 2 follow their redirection; with copy the bytes go to the
// descriptor itself and then once to its target. Without any "+write" row the
// answer is 0 for 1 and 2 and stBadFileID for other descriptors.
[[nodiscard]] int32_t streamWrite(EngineContext* ctx, int32_t fd, const char* bytes, int32_t length);

// EngineApi 91: the number as formatDouble writes it with precision 4,
// conversion 'g', left-justified, no width.
[[nodiscard]] int32_t streamWriteNumber(EngineContext* ctx, int32_t fd, double x);

// EngineApi 92: a line end: LF into the sink for descriptor 3 (3 when no byte
// is free); otherwise as streamWrite, each "+write" row receiving the line
// end of its own stream flag.
[[nodiscard]] int32_t streamNewline(EngineContext* ctx, int32_t fd);

// EngineApi 93: begin (on 1) or end (on 0) a block of output that may be
// buffered: offered to the "+iocbuffering" rows with the redirection rules of
// streamWrite; 0 for descriptor 3; stBadFileID when no row claims the
// descriptor.
[[nodiscard]] int32_t streamBuffering(EngineContext* ctx, int32_t fd, int32_t on);

// EngineApi 94: a control request (IoControlCode) with an in/out int that
// starts as value. On success code 4 answers the position in *outValue and
// code 0 the end-of-file state in *outFlag (either may be null). stBadFileID
// without any "+iocontrol" row or when none claims the descriptor; a device's
// error (202 for a failed seek ...) passes through.
[[nodiscard]] int32_t streamIoControl(EngineContext* ctx, int32_t fd, int32_t code, int32_t value,
                                      int32_t* outValue, int32_t* outFlag);

// EngineApi 95: read up to length bytes into buffer; *count receives the
// bytes read (on every answer, so that a partial line is never lost).
// In line mode a device whose "+read" flag is 0 is read one byte at a time up
// to a line end: a CR or LF is stored as LF, counted, and ends the line (0);
// a full buffer also ends it (0). Answers: 0; stEof at the end of the data with
// nothing read (with bytes read, 0 and the partial line); stRetryLater when the
// device has no byte yet (*count holds the bytes read so far, which the caller
// keeps); stBadFileID when no row serves fd; stEof for fd 0 without any "+read"
// row; or the serving row's own answer (the host's console answers stWaitInput
// while no line has been entered). Other devices and reads without line mode
// make one call for the whole buffer. stBadArg for a negative length.
[[nodiscard]] int32_t streamRead(EngineContext* ctx, int32_t fd, char* buffer, int32_t length, int32_t lineMode,
                                 int32_t* count);

// EngineApi 96: the first of n new consecutive descriptors (nextFileId grows
// by n). -1 and nothing reserved for a negative n or when the numbers would
// run past the int32 range.
int32_t allocFileIds(EngineContext* ctx, int32_t n);

// Close fd, or with -1 every descriptor of the first device that answers:
// the answer of the first "+fclose" row that answers other than 201;
// stBadFileID when none does.
[[nodiscard]] int32_t streamClose(EngineContext* ctx, int32_t fd);

// Redirect descriptor 1 or 2 to target (not checked), with copy also keeping
// the output on fd itself. 0; stBadFileID for another fd.
[[nodiscard]] int32_t setRedirect(EngineContext* ctx, int32_t fd, int32_t target, bool copy);

// Install the sink of descriptor 3: a caller-owned buffer of capacity bytes
// and the caller's int holding the fill position (written bytes are followed
// by a NUL). A null buffer or position removes the sink.
void setStringSink(EngineContext* ctx, char* buffer, int32_t capacity, int32_t* position);
// The sink's fill position; 0 without a sink.
int32_t stringSinkFill(EngineContext* ctx);

// Shows the top value on fd through the display service and pops it.
[[nodiscard]] int32_t streamShowValue(EngineContext* ctx, int32_t fd);

// The sandbox rule of the stream opcodes: 213 when the current frame is
// sandboxed and fd is not one of 0 to 3, else 0. The formatted-text and
// binary read/write handlers (fprintf, fscanf, fgetl, fgets, fread, fwrite)
// ask it for the descriptor they are given.
[[nodiscard]] int32_t checkSandboxedDescriptor(EngineContext* ctx, int32_t fd);

// The stream opcodes, with the instruction's counts where it has them
// (nargout < 0: a call as a statement). Each takes its arguments from the
// stack, the first deepest.
[[nodiscard]] int32_t opFclose(EngineContext* ctx);                                     // fd or "all"
[[nodiscard]] int32_t opRedirect(EngineContext* ctx, int32_t nargin, int32_t nargout);  // [fd [, target [, copy]]]
[[nodiscard]] int32_t opFflush(EngineContext* ctx);                                     // fd
[[nodiscard]] int32_t opFseek(EngineContext* ctx, int32_t nargin, int32_t nargout);     // fd, offset [, origin]
[[nodiscard]] int32_t opFtell(EngineContext* ctx);                                      // fd -> position
[[nodiscard]] int32_t opFeof(EngineContext* ctx);                                       // fd -> logical
