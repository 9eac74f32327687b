// rlocus: the gain parameter's levels, the assignment of new roots to the
// branches, the append rules and the generator that writes the element.
#include "lsysplot/root_locus.h"

#include <cmath>
#include <cstring>

#include "engine/status.h"
#include "graphics/draw_buffer.h"
#include "graphics/limits.h"
#include "graphics/mapping.h"
#include "graphics/state.h"
#include "lsysplot/lti_plot.h"
#include "numeric/roots.h"

namespace {

constexpr int32_t kLevels = 10;
constexpr int32_t kMaxTries = 10000;
constexpr double kFirstGain = 0.02;     // the coarse step of u
constexpr double kLastCoarseGain = 0.995;
constexpr double kNoCost = 1e9;         // the cost of "no previous attempt"
constexpr double kJumpFactor = 100.0;   // a cost this many times the last one is a jump
constexpr double kTinyMove = 0.0002;    // of the view's width and height
constexpr double kSamePoint = 1e-9;

double l1(double x0, double y0, double x1, double y1) { return std::fabs(x0 - x1) + std::fabs(y0 - y1); }

bool bothReal(double y0, double y1) { return y0 == 0 && y1 == 0; }

// The largest distance of the assignment over the pairs not both real.
double largestMove(const double* prevRe, const double* prevIm, const double* newRe, const double* newIm, int32_t nNew,
                   const int32_t* assignment) {
  double md = 0;
  for (int32_t i = 0; i < nNew; ++i) {
    const int32_t j = assignment[i];
    if (j < 0 || bothReal(newIm[i], prevIm[j])) continue;
    const double d = l1(newRe[i], newIm[i], prevRe[j], prevIm[j]);
    if (d > md) md = d;
  }
  return md;
}

// False when a root with a complex previous point has a conjugate partner
// among the new roots whose previous point is not the conjugate of its own.
bool conjugatesStayPaired(const double* prevRe, const double* prevIm, const double* newRe, const double* newIm,
                          int32_t nNew, const int32_t* assignment) {
  for (int32_t i = 0; i < nNew; ++i) {
    const int32_t j = assignment[i];
    if (prevIm[j] == 0 || newIm[i] == 0) continue;
    for (int32_t k = 0; k < nNew; ++k) {
      if (k == i || newRe[k] != newRe[i] || newIm[k] != -newIm[i]) continue;
      const int32_t jk = assignment[k];
      if (prevRe[jk] != prevRe[j] || prevIm[jk] != -prevIm[j]) return false;
    }
  }
  return true;
}

// The roots of the polynomial P of degree n (overwritten): vanishing leading
// coefficients are dropped first, their roots gone to infinity. The count
// of roots written.
int32_t finiteRoots(double* P, int32_t n, double* re, double* im) {
  int32_t k = 0;
  while (k < n && P[k] == 0) ++k;
  if (n - k <= 0) return 0;
  (void)polyRootsLaguerre(P + k, n - k, re, im);
  return n - k;
}

// The branch store and the view, with the append rules.
struct Branches {
  double* out;
  int64_t S;
  int32_t half;
  int32_t dd;
  double xmin, xmax, ymin, ymax;
  int64_t remaining;

  double* slot(int32_t b) const { return out + int64_t(b) * S; }
  int32_t count(int32_t b) const { return int32_t(slot(b)[0]); }
  double& x(int32_t b, int32_t k) const { return slot(b)[1 + k]; }
  double& y(int32_t b, int32_t k) const { return slot(b)[1 + half + k]; }
  double lastX(int32_t b) const { return x(b, count(b) - 1); }
  double lastY(int32_t b) const { return y(b, count(b) - 1); }

  void push(int32_t b, double px, double py, int64_t cost) {
    const int32_t c = count(b);
    x(b, c) = px;
    y(b, c) = py;
    slot(b)[0] = c + 1;
    remaining -= cost;
  }
  void replaceLast(int32_t b, double px, double py) const {
    x(b, count(b) - 1) = px;
    y(b, count(b) - 1) = py;
  }
  // All three beyond the same edge of the view.
  bool beyondOneEdge(double x0, double y0, double x1, double y1, double x2, double y2) const {
    return (x0 < xmin && x1 < xmin && x2 < xmin) || (x0 > xmax && x1 > xmax && x2 > xmax) ||
           (y0 < ymin && y1 < ymin && y2 < ymin) || (y0 > ymax && y1 > ymax && y2 > ymax);
  }
  bool inside(double px, double py) const { return xmin < px && px < xmax && ymin < py && py < ymax; }

  // Appends the new roots (root order) to their branches.
  void append(const double* re, const double* im, int32_t n, const int32_t* assignment) {
    const double W = xmax - xmin, V = ymax - ymin;
    for (int32_t i = 0; i < n; ++i) {
      const int32_t b = assignment[i];
      if (b < 0) continue;
      const double xr = re[i], yr = im[i];
      const int32_t c = count(b);
      const double xl = lastX(b), yl = lastY(b);
      const double x2 = c >= 2 ? x(b, c - 2) : 0, y2 = c >= 2 ? y(b, c - 2) : 0;
      // 1. Sliding along the real axis.
      if (c >= 2 && yr == 0 && yl == 0 && y2 == 0) {
        replaceLast(b, xr, 0);
        continue;
      }
      // 2.-4. A full slot, beyond one edge, a tiny move.
      if (c >= half - 1 || (c >= 2 && beyondOneEdge(x2, y2, xl, yl, xr, yr)) ||
          (std::fabs(xl - xr) < kTinyMove * W && std::fabs(yl - yr) < kTinyMove * V)) {
        replaceLast(b, xr, yr);
        continue;
      }
      // 5. A new point, after the meeting point on the real axis.
      if (yr == 0 && yl != 0) {
        // Break-in: the partner is the root whose branch ends at the mirror point.
        for (int32_t j = 0; j < n; ++j) {
          const int32_t pb = assignment[j];
          if (j == i || pb < 0 || lastX(pb) != xl || lastY(pb) != -yl) continue;
          if (std::fabs(re[j] - xr) > kSamePoint) {
            push(b, xl, 0, 2);
            if (count(pb) < half) push(pb, xl, 0, 2);
          }
          break;
        }
      } else if (yl == 0 && yr != 0) {
        // Breakaway: the partner is the conjugate of this root.
        for (int32_t j = 0; j < n; ++j) {
          const int32_t pb = assignment[j];
          if (j == i || pb < 0 || re[j] != xr || im[j] != -yr) continue;
          const int32_t pc = count(pb);
          const double partnerX = (j < i && pc >= 2) ? x(pb, pc - 2) : x(pb, pc - 1);
          if (std::fabs(partnerX - xl) > kSamePoint) push(b, xr, 0, 4);
          break;
        }
      }
      push(b, xr, yr, 2);
    }
  }

  // The slots compacted into chains {c, x[c], y[c]}, then -1; the length.
  int32_t finish() const {
    int64_t p = 0;
    for (int32_t b = 0; b < dd; ++b) {
      const int32_t c = count(b);
      const double* s = slot(b);
      std::memmove(out + p + 1, s + 1, sizeof(double) * size_t(c));
      std::memmove(out + p + 1 + c, s + 1 + half, sizeof(double) * size_t(c));
      out[p] = c;
      p += 2 * int64_t(c) + 1;
    }
    out[p] = -1;
    return int32_t(p + 1);
  }
};

}  // namespace

void closedLoopPolynomial(const double* den, int32_t dd, const double* num, int32_t nd, double u, double* P) {
  const double a = 1.0 - u, b = u / std::fabs(num[0]);
  for (int32_t k = 0; k <= dd; ++k) P[k] = a * den[k];
  for (int32_t k = 0; k <= nd; ++k) P[k + dd - nd] = P[k + dd - nd] + b * num[k];
}

double greedyMatchRoots(const double* prevRe, const double* prevIm, int32_t nPrev, const double* newRe,
                        const double* newIm, int32_t nNew, int32_t* assignment, int32_t* usedFlags,
                        double* maxDistance) {
  *maxDistance = 0;
  bool nan = false;
  for (int32_t j = 0; j < nPrev; ++j) nan = nan || std::isnan(prevRe[j]) || std::isnan(prevIm[j]);
  for (int32_t i = 0; i < nNew; ++i) nan = nan || std::isnan(newRe[i]) || std::isnan(newIm[i]);
  if (nan) {
    for (int32_t i = 0; i < nNew; ++i) assignment[i] = i < nPrev ? i : -1;
    return std::nan("");
  }
  int32_t* usedPrev = usedFlags;
  int32_t* doneNew = usedFlags + nPrev;
  for (int32_t j = 0; j < nPrev; ++j) usedPrev[j] = 0;
  for (int32_t i = 0; i < nNew; ++i) doneNew[i] = 0;
  double total = 0;
  for (int32_t t = 0; t < nNew; ++t) {
    double best = 1e30;
    int32_t bi = -1, bj = -1;
    for (int32_t i = 0; i < nNew; ++i) {
      if (doneNew[i]) continue;
      for (int32_t j = 0; j < nPrev; ++j) {
        if (usedPrev[j] || newIm[i] * prevIm[j] < 0) continue;
        const double d = l1(newRe[i], newIm[i], prevRe[j], prevIm[j]);
        if (d < best) {
          best = d;
          bi = i;
          bj = j;
        }
      }
    }
    if (bi < 0) break;
    assignment[bi] = bj;
    doneNew[bi] = 1;
    usedPrev[bj] = 1;
    total += best;
  }
  // Roots left without an admissible point take the first free one (none:
  // no point).
  for (int32_t i = 0; i < nNew; ++i) {
    if (doneNew[i]) continue;
    assignment[i] = -1;
    for (int32_t j = 0; j < nPrev; ++j) {
      if (usedPrev[j]) continue;
      assignment[i] = j;
      usedPrev[j] = 1;
      total += l1(newRe[i], newIm[i], prevRe[j], prevIm[j]);
      break;
    }
  }
  *maxDistance = largestMove(prevRe, prevIm, newRe, newIm, nNew, assignment);
  return total;
}

double matchRoots(const double* prevRe, const double* prevIm, int32_t nPrev, const double* newRe, const double* newIm,
                  int32_t nNew, int32_t* assignment, int32_t* work, double* costs, double* maxDistance) {
  *maxDistance = 0;
  if (nNew <= 0) return 0;
  double best = greedyMatchRoots(prevRe, prevIm, nPrev, newRe, newIm, nNew, assignment, work, maxDistance);
  if (std::isnan(best) || nNew > nPrev) return best;
  int32_t* current = work;
  int32_t* usedPrev = work + nNew;
  for (int32_t j = 0; j < nPrev; ++j) usedPrev[j] = 0;
  int32_t tries = 0;
  int32_t i = 0;
  current[0] = -1;
  while (i >= 0 && tries < kMaxTries) {
    if (current[i] >= 0) usedPrev[current[i]] = 0;
    const double before = i > 0 ? costs[i - 1] : 0.0;
    int32_t j = current[i] + 1;
    bool found = false;
    for (; j < nPrev && tries < kMaxTries && !found; ++j) {
      if (usedPrev[j] || newIm[i] * prevIm[j] < 0) continue;
      ++tries;
      const double s = before + l1(newRe[i], newIm[i], prevRe[j], prevIm[j]);
      if (s > best) continue;  // this partial assignment is abandoned
      costs[i] = s;
      found = true;
    }
    if (!found) {
      current[i] = -1;
      --i;
      continue;
    }
    current[i] = --j;
    usedPrev[j] = 1;
    if (i + 1 < nNew) {
      current[++i] = -1;
      continue;
    }
    if (costs[i] < best && conjugatesStayPaired(prevRe, prevIm, newRe, newIm, nNew, current)) {
      best = costs[i];
      std::memcpy(assignment, current, sizeof(int32_t) * size_t(nNew));
    }
  }
  *maxDistance = largestMove(prevRe, prevIm, newRe, newIm, nNew, assignment);
  return best;
}

int32_t rootLocus(const double* den, int32_t dd, const double* num, int32_t nd, double step, double xmin,
                  double xmax, double ymin, double ymax, double* out, int32_t space, int32_t pointBudget) {
  if (space < 1) return 0;
  const int64_t F = int64_t(space) - rootLocusWork(dd);
  const int64_t S = dd > 0 && F > 0 ? F / dd : 0;
  if (S < 5) {
    out[0] = -1;
    return 1;
  }
  // The work arrays, from the top of the room down.
  double* P = out + space - (dd + 1);
  double* endRe = P - 2 * int64_t(dd);
  double* endIm = endRe + dd;
  double* costs = endRe - dd;
  int32_t* assignment = payloadInt32(costs - 2 * int64_t(dd));
  int32_t* matchWork = assignment + dd;    // 2 dd
  int32_t* hasRoot = assignment + 3 * dd;  // dd
  double* cacheRe = costs - 22 * int64_t(dd);
  double* cacheIm = cacheRe + 10 * int64_t(dd);
  double* G = cacheRe - 2 * kLevels;
  double* H = G + kLevels;
  int32_t rootCount[kLevels] = {};

  Branches br{out, S, int32_t((S - 1) / 2), dd, xmin, xmax, ymin, ymax, int64_t(pointBudget) - 6 * int64_t(dd) - 1};
  std::memcpy(P, den, sizeof(double) * size_t(dd + 1));
  const int32_t poles = finiteRoots(P, dd, cacheRe, cacheIm);
  for (int32_t b = 0; b < dd; ++b) {
    br.slot(b)[0] = 1;
    br.x(b, 0) = b < poles ? cacheRe[b] : std::nan("");
    br.y(b, 0) = b < poles ? cacheIm[b] : std::nan("");
  }

  // The roots at gain u into the cache of the level.
  auto computeRoots = [&](int32_t level, double u) {
    double* re = cacheRe + int64_t(level) * dd;
    double* im = cacheIm + int64_t(level) * dd;
    if (u < 1) {
      closedLoopPolynomial(den, dd, num, nd, u, P);
      rootCount[level] = finiteRoots(P, dd, re, im);
    } else {
      std::memcpy(P, num, sizeof(double) * size_t(nd + 1));
      rootCount[level] = finiteRoots(P, nd, re, im);
    }
  };
  double md = 0;
  auto match = [&](int32_t level) {
    for (int32_t b = 0; b < dd; ++b) {
      endRe[b] = br.lastX(b);
      endIm[b] = br.lastY(b);
    }
    return matchRoots(endRe, endIm, dd, cacheRe + int64_t(level) * dd, cacheIm + int64_t(level) * dd,
                      rootCount[level], assignment, matchWork, costs, &md);
  };

  int32_t level = 0;
  G[0] = kFirstGain;
  H[0] = 0;
  double prev = kNoCost;
  bool cached = false;
  while (br.remaining > 0) {
    double u = G[level];
    if (!cached) computeRoots(level, u);
    cached = false;
    double cost = match(level);
    // At u = 1, a branch without a zero that has not left the view yet:
    // the gains between the last one accepted and 1 are traced first, also
    // after a small previous cost (the gain then halves its distance to 1
    // at each round).
    bool inView = false;
    if (u == 1) {
      for (int32_t b = 0; b < dd; ++b) hasRoot[b] = 0;
      for (int32_t i = 0; i < rootCount[level]; ++i)
        if (assignment[i] >= 0) hasRoot[assignment[i]] = 1;
      for (int32_t b = 0; b < dd; ++b) inView = inView || (!hasRoot[b] && br.inside(br.lastX(b), br.lastY(b)));
      if (inView) cost = md = kNoCost;
    }
    // Refine, halfway between the last gain accepted and the one tried (not
    // when no double lies between them: the roots jump there).
    const double half = (H[level] + G[level]) / 2;
    if (level + 1 < kLevels && md > step && (cost < kJumpFactor * prev || inView) && H[level] < half &&
        half < G[level]) {
      prev = cost;
      ++level;
      H[level] = H[level - 1];
      G[level] = half;
      continue;
    }
    if (cost >= kJumpFactor * prev && level > 0) {
      --level;
      u = G[level];
      cost = match(level);
    }
    prev = cost;
    br.append(cacheRe + int64_t(level) * dd, cacheIm + int64_t(level) * dd, rootCount[level], assignment);
    if (u == 1) break;
    if (level == 0) {
      H[0] = G[0];
      G[0] = G[0] + kFirstGain > kLastCoarseGain ? 1.0 : G[0] + kFirstGain;
      prev = kNoCost;
      continue;
    }
    --level;
    H[level] = u;
    cached = true;
  }
  return br.finish();
}

int32_t rootLocusPlot(EngineContext*, int32_t, double* buffer, int32_t capacity, int32_t* used, LinearSystem* sys,
                      bool, double, const double*, int32_t, const DrawStyle* styles, double id, double curveIndex,
                      GraphicsState* gs) {
  const double* den = sys->den;
  const double* num = sys->num;
  const int32_t dd = sys->denDegree, nd = sys->numDegree;
  // An all-zero numerator (kept as one zero coefficient) has no gain to
  // normalise by: there is no locus.
  if (num[0] == 0) return stBadArg;
  // Leading zeros of den can leave it below num once they are skipped.
  if (nd > dd) return stIncompSize;
  if (int64_t(capacity) - *used < 4 * int64_t(dd) + 9) return stDrawBufferTooSmall;

  // The poles and zeros inside the automatic limits, unless both axes have
  // limits of their own.
  if (gs != nullptr && !(gs->limitMode[0] >= kLimitGiven && gs->limitMode[1] >= kLimitGiven)) {
    double* scratch = buffer + *used;
    double* re = scratch + dd + 1;
    double* im = re + dd;
    std::memcpy(scratch, den, sizeof(double) * size_t(dd + 1));
    widenAutoScale(gs, re, im, nullptr, finiteRoots(scratch, dd, re, im));
    if (nd > 0) {
      std::memcpy(scratch, num, sizeof(double) * size_t(nd + 1));
      widenAutoScale(gs, re, im, nullptr, finiteRoots(scratch, nd, re, im));
    }
  }

  // The view: the visible ranges widened by 5 % at each end (the lower end
  // measured on the range already widened at the upper one).
  double xmin = -2, xmax = 2, ymin = -2, ymax = 2;
  if (gs != nullptr && gs->limitMode[0] != kLimitNone) {
    double lo = 0, hi = 0;
    visibleRangeX(gs, &lo, &hi);
    xmax = hi + 0.05 * (hi - lo);
    xmin = lo - 0.05 * (xmax - lo);
  }
  if (gs != nullptr && gs->limitMode[1] != kLimitNone) {
    double lo = 0, hi = 0;
    visibleRangeY(gs, &lo, &hi);
    ymax = hi + 0.05 * (hi - lo);
    ymin = lo - 0.05 * (ymax - lo);
  }
  // The step: the data length of 10 pixels along x once the figure has a
  // mapping (0.1 without one, or when the x mapping is degenerate).
  double base = 0.1;
  if (gs != nullptr && (gs->limitMode[0] >= kLimitAuto || gs->limitMode[1] >= kLimitAuto)) {
    const double perPixel = 10 / std::fabs(gs->xScale);
    if (std::isfinite(perPixel) && perPixel > 0) base = perPixel;
  }

  const int32_t room = capacity - *used - kElemHeaderDoubles;
  const int32_t budget = 1000 * int64_t(dd) < room ? 500 * dd : room / 2;
  const int32_t L = rootLocus(den, dd, num, nd, 0.2 * base, xmin, xmax, ymin, ymax,
                              buffer + *used + kElemHeaderDoubles, room, budget);
  finishElement(buffer, used, kElemContourLevel, id, curveIndex, styles->styleWord, styleColorWord(styles), L);
  return stOk;
}
