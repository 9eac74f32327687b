/*
 * Answers every debugging built-in defined here with stNotSupported, whatever the arguments or
 * requested outputs.
 */
#include "compiler/debugger.h"

// The parameters stay unnamed because no body reads them; the context is never touched, so
// arguments already on the value stack remain there and no result is pushed.
int32_t dbstackBuiltin(EngineContext*, int32_t, int32_t, EntryData) { return stNotSupported; }
int32_t dbhaltBuiltin(EngineContext*, int32_t, int32_t, EntryData) { return stNotSupported; }
int32_t dbstopBuiltin(EngineContext*, int32_t, int32_t, EntryData) { return stNotSupported; }
int32_t dbclearBuiltin(EngineContext*, int32_t, int32_t, EntryData) { return stNotSupported; }
int32_t dbstatusBuiltin(EngineContext*, int32_t, int32_t, EntryData) { return stNotSupported; }
int32_t dbcontBuiltin(EngineContext*, int32_t, int32_t, EntryData) { return stNotSupported; }
int32_t dbstepBuiltin(EngineContext*, int32_t, int32_t, EntryData) { return stNotSupported; }
int32_t dbquitBuiltin(EngineContext*, int32_t, int32_t, EntryData) { return stNotSupported; }
int32_t dbtypeBuiltin(EngineContext*, int32_t, int32_t, EntryData) { return stNotSupported; }
// Even a call with nargout 0 gets the status, not a silent success.
int32_t echoBuiltin(EngineContext*, int32_t, int32_t, EntryData) { return stNotSupported; }
