// Linear programming by a two-phase revised simplex method with an explicit
// basis inverse: maximise c*x subject to A*x <= b and lb <= x <= ub.
#pragma once
#include <cstdint>

// Doubles of work that simplexSolve needs for m constraints and n variables.
inline int64_t simplexWorkSize(int32_t m, int32_t n) {
  const int64_t M = m, N = n;
  return (M + N) * (M + 2 * N + 1) + M + 3 * N + (20 * M + 24 * N) / 8 + (2 * N) / 8 + 2;
}

// A: m*n row-major constraint matrix; b: m right-hand sides; c: n costs (none
// of them modified; x may be the same array as c). lb: lower bounds of
// variables 0 .. nlb-1, ub: upper bounds of variables 0 .. nub-1 (nlb, nub <=
// n); a lower bound is finite unless -Inf, an upper bound unless +Inf, and a
// variable with neither is free. x: n outputs. work: simplexWorkSize(m, n)
// doubles. Answers false when an iteration limit was reached; otherwise true,
// with every x NaN for an infeasible problem and infinite x for an unbounded
// one (+Inf, or -Inf for a variable that has only an upper bound).
bool simplexSolve(const double* A, const double* b, const double* c, int32_t m, int32_t n, const double* lb,
                  int32_t nlb, const double* ub, int32_t nub, double* x, double* work);

// The simplex work area of the phases for mp rows and n structural variables:
// the basis inverse, the entering column, and the integer lists. Variables
// 0 .. n-1 are structural, n + r is the slack of row r, mp + n + l the l-th
// artificial.
struct SimplexWork {
  double* Binv;          // mp*mp, row-major
  double* w;             // mp: the entering column of the last pivot
  int32_t* columnMap;    // mp: r, or ~r when row r was negated for phase 1
  int32_t* negatedRows;  // mp: entry l is the row of the l-th artificial
  int32_t* basis;        // mp: the variable basic in each row
  int32_t* nonbasic;     // up to n + mp: the nonbasic variables in list order
  int32_t nonbasicCount;
  int32_t artificialCount;
};

// Phase 1 when some right-hand side is negative, then phase 2, on the
// transformed problem (T: mp*n, bp: mp, cp: n). Writes the n transformed
// variables to x. area: the simplex part of simplexSolve's work.
bool simplexPhases(double* T, double* bp, const double* cp, const uint8_t* freeFlags, int32_t mp, int32_t n,
                   double* x, double* area);

// One step of the method. cp null: the phase-1 costs (-1 for an artificial,
// 0 otherwise). Answers 0 (a step was made), 1 (optimal), 2 (a degenerate step
// was made) or 3 (unbounded).
int32_t simplexIterate(const double* T, const double* bp, const double* cp, const uint8_t* freeFlags, int32_t mp,
                       int32_t n, SimplexWork* s);

// Exchanges the variable at the nonbasic position with the basic variable of
// the row and updates the basis inverse.
void simplexPivot(const double* T, int32_t mp, int32_t n, int32_t position, int32_t row, SimplexWork* s);
