// The serial port device class: the ports "COM1:" to "COM8:" as
// descriptors of the stream layer ("@serial" group).
//
// serialdevopen (also opendevice) opens a port with its settings, from an
// option set (serialdevset) or a compact option text such as
// 'b9600,T500,h,t,s1'; reads and writes go through the stream operations,
// which reach the class through its hooks; flushdevice discards pending
// input; closedevice closes one port or, with -1, every port. The class keeps
// 16 slots in a block of descriptors reserved at its first open.
//
// The port names map to device paths: "COMn:" to /dev/ttyS(n-1) unless the
// host (or a test) names another device for it; a name that is itself a
// device path ("/dev/...") is opened as it stands.
//
// Every wait is bounded: a read waits at most Timeout for each next byte
// and answers the bytes that came (206 only when none came), a Timeout of 0
// reads what is there, a negative one is refused (51); the pause after
// each written byte is at most 1 s; the break keys stop a transfer (221).
// Pending input is discarded with the driver's flush, so a device that
// keeps sending cannot hold up an open or a flushdevice. "+iocontrol" code
// 5 waits until the output has gone.
#pragma once
#include <cstdint>

#include "engine/builtin.h"

constexpr int32_t kSerialSlots = 16;
constexpr int32_t kSerialIdBlock = 512;
constexpr int32_t kSerialPortNames = 8;

int32_t serialWrite(EngineContext* ctx, int32_t fd, const char* bytes, int32_t length, EntryData data);
int32_t serialRead(EngineContext* ctx, int32_t fd, char* buffer, int32_t length, int32_t* count, EntryData data);
int32_t serialClose(EngineContext* ctx, int32_t fd, EntryData data);
int32_t serialIoControl(EngineContext* ctx, int32_t fd, int32_t code, int32_t* value, EntryData data);

// The "@serial" group: its header, the built-ins and the four hooks; ended
// by an empty row.
const BuiltinEntry* serialRows();

// The device of port index 0 to 7 ("COM1:" is 0); null restores the
// default. False for another index or a path too long.
bool setSerialPortPath(int32_t index, const char* path);

// For the host: every slot free (start-up); every port closed (exit).
void resetSerialTable(EngineContext* ctx);
void closeAllSerialPorts(EngineContext* ctx);
