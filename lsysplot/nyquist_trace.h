// Adaptive tracing of Nyquist and Nichols curves.
//
// Without a frequency vector, nyquist and nichols choose their frequencies
// here. The response is followed along the upper half of the unit circle,
// z = e^(j theta) for theta from 0 to pi, in base steps of 0.05 rad; a step
// is bisected (at most seven times, the pending angles on an 8-level stack)
// wherever the new point lies farther than the tolerance from the last
// stored one, or from the line through the last two, unless it merely
// wanders about outside the view window. So the polyline is smooth to about
// two pixels inside the window and coarse outside it, and runs of points in
// one outside region collapse to their ends. A Nyquist curve that starts
// outside the window first searches along the circle for the window and
// starts at the last point before it enters. A continuous system is traced
// as the discrete system num'(z)/den'(z) = G((z - 1)/(z + 1)), which maps
// theta in [0, pi] onto w = tan(theta/2) in [0, inf).
//
// Everything lives in the caller's room of doubles from `payload`: the
// count in p[0], the x coordinates from p[1], the y coordinates from
// p[cap + 1] and the angles from p[2*cap + 1] while tracing (moved down to
// follow each other at the end), the four 8-double work arrays in the last
// 32 doubles of the room, and for a continuous system the substituted
// polynomials and their work in the 3*(denDegree + 1) doubles below those.
// cap = min(maximum, (room - 32)/2), or (room - 32)/3 when the angles
// (frequencies) are stored. A cap below 5 gives the empty curve: p[0] = 0
// and the result 1.
//
// Each routine answers the payload length: 2n + 1, or 3n + 1 with the
// frequencies (radians per sample, or the continuous frequencies), for the
// n points in p[1 .. n] (x), p[n + 1 .. 2n] (y) and p[2n + 1 .. 3n].
// Nyquist points are (Re G, Im G); Nichols points are (phase of G, |G|),
// the phase unwrapped along the curve and held where |G| <= 1e-9.
//
// No angle beyond pi is ever evaluated or stored: the window search ends at
// pi at the latest, so a continuous curve's last frequency is tan(pi/2)
// (about 1.633e16), never the negative value past it.
#pragma once
#include <cstdint>

// The view window of a trace (data units).
struct TraceWindow {
  double xmin, xmax, ymin, ymax;
};

// Nyquist curve of a discrete transfer function (num, den highest power
// first). tolerance is one distance in data units for both axes.
[[nodiscard]] int32_t traceNyquistCurve(const double* den, int32_t denDegree, const double* num, int32_t numDegree,
                                        double tolerance, bool store, const TraceWindow& window, double* payload,
                                        int32_t room, int32_t maximum);

// Nichols curve of a discrete transfer function: the window is phase
// range by magnitude range; logarithmic compares magnitudes by their ratio.
[[nodiscard]] int32_t traceNicholsCurve(const double* den, int32_t denDegree, const double* num, int32_t numDegree,
                                        double phaseTolerance, double magnitudeTolerance, bool logarithmic,
                                        bool store, const TraceWindow& window, double* payload, int32_t room,
                                        int32_t maximum);

// The same for a continuous system (numDegree <= denDegree; an improper
// system, which the substitution cannot map, gives the empty curve).
[[nodiscard]] int32_t traceNyquistCurveContinuous(const double* den, int32_t denDegree, const double* num,
                                                  int32_t numDegree, double tolerance, bool store,
                                                  const TraceWindow& window, double* payload, int32_t room,
                                                  int32_t maximum);
[[nodiscard]] int32_t traceNicholsCurveContinuous(const double* den, int32_t denDegree, const double* num,
                                                  int32_t numDegree, double phaseTolerance,
                                                  double magnitudeTolerance, bool logarithmic, bool store,
                                                  const TraceWindow& window, double* payload, int32_t room,
                                                  int32_t maximum);

// phi moved by whole turns to within pi of ref (at most 20 turns each way);
// unchanged when either is NaN. The Nichols phases and the Bode-style
// unwrapping of a frequency vector share it.
double unwrapPhase(double phi, double ref);
