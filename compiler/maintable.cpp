/*
 * Assembles the engine's built-in function rows into contiguous tables that end at a row with an
 * empty name. Local rows are interleaved with those the wiring supplies, and their order matters
 * because header rows divide the table into groups. Both public functions build their table on
 * first call and then return the same pointer.
 */
#include "compiler/maintable.h"

#include <vector>

#include "compiler/dbcommands.h"
#include "compiler/dumpvar.h"
#include "compiler/introspect.h"
#include "compiler/library.h"
#include "compiler/profiler.h"
#include "engine/wiring.h"

namespace {

// A group marker carries an empty function and zero argument limits, so only its name has content.
BuiltinEntry header(const char* name) { return makeBuiltinEntry(name, BuiltinFn{}, 0, 0, 0, 0, 0); }

// The limits are inclusive: 1, 1, 0, 1 for "which" means exactly one input and at most one output.
BuiltinEntry row(const char* name, BuiltinFunction fn, uint8_t minIn, uint8_t maxIn, uint8_t minOut,
                 uint8_t maxOut) {
  return makeBuiltinEntry(name, entryFn(fn), 0, minIn, maxIn, minOut, maxOut);
}

std::vector<BuiltinEntry> mainRows() {
  std::vector<BuiltinEntry> rows = {
      row("info", &infoBuiltin, 0, 1, 0, 1),         row("which", &whichBuiltin, 1, 1, 0, 1),
      row("isglobal", &isglobalBuiltin, 1, 1, 0, 1), row("iskeyword", &iskeywordBuiltin, 0, 1, 0, 1),
      row("dumpvar", &dumpvarBuiltin, 1, 3, 0, 1),
  };
  // The rows of the subsystems above the compiler in the same group (map2int).
  for (const BuiltinEntry* r = wiredMainTableRows(); r->name[0] != 0; ++r) rows.push_back(*r);
  for (const BuiltinEntry* r = wiredThreadRows(); r->name[0] != 0; ++r) rows.push_back(*r);
  const std::vector<BuiltinEntry> tools = {
      // The debugger's header stands twice in a row.
      header("@debug"),
      header("@debug"),
      row("dbstack", &dbstackBuiltin, 0, 1, 0, 1),
      row("dbhalt", &dbhaltBuiltin, 0, 0, 0, 0),
      row("dbstop", &dbstopBuiltin, 1, 2, 0, 0),
      row("dbclear", &dbclearBuiltin, 0, 2, 0, 0),
      row("dbstatus", &dbstatusBuiltin, 0, 1, 0, 0),
      row("dbcont", &dbcontBuiltin, 0, 0, 0, 0),
      row("dbstep", &dbstepBuiltin, 0, 1, 0, 0),
      row("dbquit", &dbquitBuiltin, 0, 0, 0, 0),
      row("dbtype", &dbtypeBuiltin, 0, 1, 0, 0),
      row("echo", &echoBuiltin, 1, 3, 0, 0),
      header("@profile"),
      row("profile", &profileBuiltin, 0, 2, 0, 1),
  };
  // Appending here keeps the wired rows above ahead of the first "@debug" header, hence outside
  // that group.
  rows.insert(rows.end(), tools.begin(), tools.end());
  for (const BuiltinEntry* r = wiredFileRows(); r->name[0] != 0; ++r) rows.push_back(*r);
  for (const BuiltinEntry* r = wiredTimeRows(); r->name[0] != 0; ++r) rows.push_back(*r);
  for (const BuiltinEntry* r = wiredDeviceRows(); r->name[0] != 0; ++r) rows.push_back(*r);
  // The copy loop in engineBuiltinTable tests only for an empty name, so without this row it would
  // run past the vector.
  rows.push_back(BuiltinEntry{});
  return rows;
}

}  // namespace

const BuiltinEntry* engineMainRows() {
  // The vector is never changed after initialisation, so the returned pointer stays valid until
  // static destruction.
  static const std::vector<BuiltinEntry> rows = mainRows();
  return rows.data();
}

const BuiltinEntry* engineBuiltinTable() {
  static const std::vector<BuiltinEntry> table = [] {
    std::vector<BuiltinEntry> t;
    // Both loops leave out their source's end row; a copied one would hide everything behind it.
    for (const BuiltinEntry* r = libraryBuiltinTable(); r->name[0] != 0; ++r) t.push_back(*r);
    for (const BuiltinEntry* r = engineMainRows(); r->name[0] != 0; ++r) t.push_back(*r);
    t.push_back(BuiltinEntry{});
    return t;
  }();
  return table.data();
}
