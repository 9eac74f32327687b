// The delayed updates of the blocked eliminations: a block of rows takes the
// row updates of several elimination steps at once.
//
//   C(i, c) <- C(i, c) - Y(k, c)*W(i, k)   for k = 0, 1, ..., depth-1 in turn
//
// for i < rows, c < cols: exactly the sequence of separately rounded
// multiplies and subtractions that one subScaled row update per step k would
// give (the multiply takes Y first), so the blocked eliminations give the
// bits of the unblocked ones. With skip = kSkipZeroMultiplier a step whose
// W(i, k) is zero (both parts zero for a complex W; a NaN is not zero)
// leaves row i alone, as the left division's zero-multiplier skip does; with
// kSkipZeroRowElement a step leaves C(i, c) alone where Y(k, c) is zero, as
// the right division's guarded updates do.
//
// A complex update subtracts p = (yr*wr - yi*wi, yr*wi + yi*wr) from each
// part, as rowops::subScaledComplex does.
//
// The elements are addressed as C(i, c) = c[i*ldc + c], W(i, k) =
// w[i*ldw + k*wstep], Y(k, c) = y[k*ldy + c]; wstep = -1 with a negative ldy
// runs the steps backwards (a back substitution). The speed comes from
// keeping a tile of R rows by NV vectors of columns in registers over a run
// of steps, as the matrix product does; the vector width is chosen once from
// the processor (SSE2, AVX or AVX-512), and every width gives the same bits.
#pragma once
#include <cstddef>
#include <cstdint>

namespace blockupdate {

enum Skip : int32_t { kSkipNone = 0, kSkipZeroMultiplier = 1, kSkipZeroRowElement = 2 };

struct Update {
  double* c[2];  // real plane, imaginary plane (complex updates)
  ptrdiff_t ldc;
  const double* w[2];
  ptrdiff_t ldw, wstep;
  const double* y[2];
  ptrdiff_t ldy;
  ptrdiff_t rows, depth, cols;
  int32_t skip;  // a Skip
};

void subProductReal(const Update& u);     // planes [0] only
void subProductComplex(const Update& u);  // both planes of C, W and Y

// Sets the vector width to the widest the processor runs of at most `lanes`
// doubles (0: the widest of all) and answers the width in use; a negative
// lanes only asks. For tests that compare the widths.
int32_t vectorWidth(int32_t lanes);

}  // namespace blockupdate
