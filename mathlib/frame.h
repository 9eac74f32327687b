// The common frame of the matrix built-ins (linear algebra, polynomials,
// transforms, control): every body reads its arguments as plain double
// matrices from the top of the value stack, pushes its results, borrows
// scratch space at the far end of the free data stack only after the last
// push (so that the room test counts the results), runs its kernels on the
// raw arrays, removes its arguments under the results and orders them with
// the first output on top. Nothing is allocated: every array is a value's
// data or scratch space. A matrix's data are row-major, a complex one's
// imaginary block right after its real block; arguments are private copies,
// so a body may compute in them.
#pragma once
#include <cstdint>

#include "engine/builtin.h"
#include "engine/context.h"

namespace mathlib {

// A plain double matrix on the stack: its size and data blocks (im null for
// a real matrix).
struct MatrixArg {
  int32_t m = 0, n = 0;
  double* re = nullptr;
  double* im = nullptr;
  bool complex() const { return im != nullptr; }
  int64_t count() const { return int64_t(m) * n; }
  bool empty() const { return m == 0 || n == 0; }
};

// The matrix at depth. Anything else is stWrongType (42), or stWrongTypeArg
// (43) with asArgument, so that the virtual machine tries an overloaded
// method of an object argument.
[[nodiscard]] int32_t readMatrix(EngineContext* ctx, int32_t depth, MatrixArg* a, bool asArgument = true);

// readMatrix, then stNonSquareSize (26) unless the matrix is square.
[[nodiscard]] int32_t readSquareMatrix(EngineContext* ctx, int32_t depth, MatrixArg* a, bool asArgument = true);

// The letter option on top (schur's form, householderapply's side): an
// empty text gives 0; otherwise its first character must be one of letters
// (stUnknownOpt otherwise) and gives its index + 1. The text is removed.
[[nodiscard]] int32_t popLetterOption(EngineContext* ctx, const char* letters, int32_t* which);

// With two arguments, the flag on top (popped): a false value asks for the
// economy size.
[[nodiscard]] int32_t popEconomyFlag(EngineContext* ctx, int32_t nargin, bool* economy);

// Pushes an m-by-n result (0-by-0 when a dimension is 0), complex when asked;
// its data are unset.
[[nodiscard]] int32_t pushMatrixResult(EngineContext* ctx, int32_t m, int32_t n, bool complex, MatrixArg* out);

// count doubles of scratch space; stDataOverflow when they do not fit.
[[nodiscard]] int32_t reserveDoubles(EngineContext* ctx, int64_t count, double** p);

// The body of a row whose built-in is not in this build: stNotSupported.
int32_t notBuiltBody(EngineContext* ctx, int32_t nargin, int32_t nargout, EntryData data);

// The rows of the matrix built-ins in their fixed order (the opcode of a
// built-in is its row number over all tables), ended by an empty row.
const BuiltinEntry* matrixBuiltinRows();

}  // namespace mathlib
