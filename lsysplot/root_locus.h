// The root locus of a transfer function: the paths of the closed-loop poles,
// the roots of den(s) + K num(s), as the gain K grows from 0 to infinity.
//
// The tracer does not step K itself but a gain parameter u in [0, 1]:
//   P_u(s) = (1 - u) den(s) + (u / |num[0]|) num(s),
// num aligned on the constant term. u = 0 gives the open-loop poles, u -> 1
// is K = u / ((1 - u) |num[0]|) -> infinity, and u = 1 is taken as the
// roots of num alone: the zeros where nd branches end (the other dd - nd
// branches have gone to infinity along their asymptotes).
//
// u advances in steps of 0.02 at the coarsest of ten levels; where a step
// moves some branch farther than `step` (data units, off the real axis) the
// step is halved one level down, up to nine times, and every level keeps
// the roots it computed so that coming back up to it costs no new root
// computation. A sudden jump of the matching cost (100 times the previous
// attempt's) falls back to the coarser level. At u = 1 a branch that has no
// zero to end at and has not left the view yet sends the tracer back to the
// gains below 1, halving their distance to 1 at each round, until every
// such branch has left the view (or the point budget is spent).
//
// New roots are assigned to the branches by matchRoots, a depth-first
// search for the smallest total L1 distance bounded by the greedy
// assignment and capped at 10,000 tries, under two rules that keep
// conjugate pairs apart: no root crosses the real axis in one step, and the
// members of a new conjugate pair continue the members of one old pair.
//
// The branches are built in the element's payload itself: dd slots of S
// doubles from its start (count, half x values, half y values), the work
// arrays at the top of the room. A branch along the real axis slides its
// last point instead of adding points; a full slot, points beyond one edge
// of the view and tiny moves replace the last point; where two branches
// meet the real axis (break-in) or leave it (breakaway) the meeting point
// is inserted into both. At the end the slots are compacted into the chains
// {c, x[c], y[c]} of a ContourLevel element, terminated by -1.
#pragma once
#include <cstdint>

#include "engine/context.h"
#include "graphics/style.h"

struct GraphicsState;
struct LinearSystem;

// Doubles of the tracer's work arrays at the top of its room for a
// denominator of degree dd: P (dd + 1), the branch ends (2 dd), the
// assignment costs (dd), the int32 arrays of the assignment (4 dd int32),
// the roots of the ten levels (20 dd), the level gains G and H (20).
constexpr int64_t rootLocusWork(int32_t dd) { return 26 * int64_t(dd) + 21; }

// P_u into P (dd + 1 coefficients, highest power first). num[0] != 0 and
// nd <= dd.
void closedLoopPolynomial(const double* den, int32_t dd, const double* num, int32_t nd, double u, double* P);

// The greedy assignment of the nNew new roots to the nPrev previous points:
// nNew times the closest admissible pair (L1 distance, yi * yj >= 0) of an
// unassigned root and an unused point, the first in root, then point order
// on ties. assignment[i] = the point of root i (-1 for a root left without
// a point when nNew > nPrev; a root for which only points across the real
// axis remain takes the first free one). usedFlags: nPrev + nNew int32.
// Answers the total distance; *maxDistance the largest distance of a pair
// that is not both on the real axis. Any NaN coordinate: the identity
// assignment, a NaN total and *maxDistance 0.
double greedyMatchRoots(const double* prevRe, const double* prevIm, int32_t nPrev, const double* newRe,
                        const double* newIm, int32_t nNew, int32_t* assignment, int32_t* usedFlags,
                        double* maxDistance);

// The assignment of the smallest total L1 distance, found depth first from
// the greedy one (whose total bounds the search), never pairing points on
// opposite sides of the real axis, and discarding an assignment in which a
// root with a complex previous point has a conjugate partner among the new
// roots whose previous point is not the conjugate of its own. At most
// 10,000 candidate tries; then the best found stands. work: 2 max(nPrev,
// nNew) int32; costs: nNew doubles. Answers the total; *maxDistance as for
// greedyMatchRoots. nNew = 0: 0 and 0.
double matchRoots(const double* prevRe, const double* prevIm, int32_t nPrev, const double* newRe, const double* newIm,
                  int32_t nNew, int32_t* assignment, int32_t* work, double* costs, double* maxDistance);

// Traces the branches into out (room: `space` doubles) within the view
// [xmin, xmax] x [ymin, ymax]: at most pointBudget doubles of points.
// Answers the payload length written at out (the chains and the -1): 1, the
// terminator alone, when dd is 0 or a slot would hold fewer than 5 doubles.
// num[0] != 0, nd <= dd, den[0] != 0.
int32_t rootLocus(const double* den, int32_t dd, const double* num, int32_t nd, double step, double xmin,
                  double xmax, double ymin, double ymax, double* out, int32_t space, int32_t pointBudget);
