// The engine operations the host calls (the graphics engine's among them),
// and stand-ins for the few that the engine does not offer yet:
//   library path          kept here (at most 1023 bytes, longer text cut)
//   path separator        kept here
//   serial-port table     nothing to reset or close yet
#include <cstring>
#include <string>

#include "compiler/entry.h"
#include "compiler/maintable.h"
#include "compiler/sandbox.h"
#include "engine/debugger.h"
#include "engine/frames.h"
#include "engine/functable.h"
#include "engine/queries.h"
#include "engine/snapshot.h"
#include "engine/text.h"
#include "engine/threads.h"
#include "engine/vm.h"
#include "engine/wiring.h"
#include "graphics/builtins.h"
#include "graphics/render.h"
#include "host/extension_loader.h"
#include "host/host.h"

const BuiltinEntry* gEngineMainTable = engineMainRows();

namespace {


// Whether the bitmap could be made shows in the draw-buffer pointer.
void makeGraphicsBitmap(int32_t width, int32_t height) { (void)createGraphicsBitmap(width, height); }

// The library path is the compiler's.
void keepPathSeparator(EngineContext*, char separator) { setPathSeparator(separator); }

void keepLibraryPath(EngineContext*, const char* text, int32_t length) { setLibraryPath(text, length); }

int32_t copyLibraryPath(EngineContext*, char* buffer, int32_t capacity) {
  if (buffer == nullptr || capacity <= 0) return 0;
  return getLibraryPath(buffer, capacity);
}

bool realEngineTable(HostEngineOps* ops) {
  ops->initEngineContext = &initEngineContext;
  ops->initEngineContextInBlocks = &initEngineContextInBlocks;
  ops->setTextEncoding = &setTextEncoding;
  ops->registerFunctionTable = &registerFunctionTable;
  ops->setAbortPoll = &setAbortPoll;
  ops->setHostTimer = &setHostTimer;
  ops->setEmitLineInfo = &setEmitLineInfo;
  ops->setCompileOptions = &setCompileOptions;
  ops->setDisplaySettings = &setDisplaySettings;
  ops->getDisplaySettings = &getDisplaySettings;
  ops->resetFileTable = &wiredResetFileTable;
  ops->closeAllFiles = &wiredCloseAllFiles;
  ops->resetSerialTable = &wiredResetSerialTable;
  ops->closeAllSerialPorts = &wiredCloseAllSerialPorts;
  ops->closeAllSockets = &wiredCloseAllSockets;
  ops->setPathSeparator = &keepPathSeparator;
  ops->setLibraryPath = &keepLibraryPath;
  ops->getLibraryPath = &copyLibraryPath;
  ops->initBaseWorkspace = &initBaseWorkspace;
  ops->executeCommandLine = &executeCommandLine;
  ops->runCode = &runCode;
  ops->unwindFrames = &unwindFrames;
  ops->breakpointPending = &breakpointPending;
  ops->idleSeconds = &idleSeconds;
  ops->graphicsTable = graphicsTable();
  ops->loadExtensions = &::loadExtensions;
  ops->createGraphicsBitmap = &makeGraphicsBitmap;
  ops->resizeGraphicsBitmap = &resizeGraphicsBitmap;
  ops->releaseGraphicsBitmap = &releaseGraphicsBitmap;
  ops->refreshFigure = &refreshFigure;
  ops->commandLineStarts = &clearStaleFplotBusy;
  return true;
}

}  // namespace

const HostEngineOps& realEngineOps() {
  static HostEngineOps ops{};
  static const bool filled = realEngineTable(&ops);
  (void)filled;
  return ops;
}
