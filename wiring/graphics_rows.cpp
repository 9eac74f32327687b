// The back ends of the "@graphics" rows that stand above the graphics
// engine, by row number (graphics/builtins.h). The table keeps its rows,
// their order and limits; only what a row calls is chosen here. A row
// without a case answers 1000. Add one case a row, under the row's comment.
//
// This file is part of the linear-system plots' library (lsysplot/
// CMakeLists.txt), not of the engine's: it names the plots' back ends.
#include "graphics/builtins.h"
#include "graphics/render.h"
#include "lsysplot/erlocus.h"
#include "lsysplot/hybrid_step.h"
#include "lsysplot/lti_plot.h"
#include "lsysplot/poly_roots_plot.h"
#include "lsysplot/simulation.h"

GraphicsBackEnd wiredGraphicsBackEnd(int32_t row) {
  switch (row) {
    // 13 bodemag
    case 13: return &ltiCommandBackEnd<kLtiBodemag>;
    // 14 bodephase
    case 14: return &ltiCommandBackEnd<kLtiBodephase>;
    // 15 nyquist
    case 15: return &ltiCommandBackEnd<kLtiNyquist>;
    // 16 nichols
    case 16: return &ltiCommandBackEnd<kLtiNichols>;
    // 17 sigma
    case 17: return &ltiCommandBackEnd<kLtiSigma>;
    // 18 dbodemag
    case 18: return &ltiCommandBackEnd<kLtiDbodemag>;
    // 19 dbodephase
    case 19: return &ltiCommandBackEnd<kLtiDbodephase>;
    // 20 dsigma
    case 20: return &ltiCommandBackEnd<kLtiDsigma>;
    // 21 step
    case 21: return &ltiCommandBackEnd<kLtiStep>;
    // 22 dstep
    case 22: return &ltiCommandBackEnd<kLtiDstep>;
    // 23 hstep
    case 23: return &hybridStepBackEnd;
    // 24 impulse
    case 24: return &ltiCommandBackEnd<kLtiImpulse>;
    // 25 dimpulse
    case 25: return &ltiCommandBackEnd<kLtiDimpulse>;
    // 26 lsim
    case 26: return &simulationBackEnd<false>;
    // 27 dlsim
    case 27: return &simulationBackEnd<true>;
    // 28 initial
    case 28: return &initialResponseBackEnd<false>;
    // 29 dinitial
    case 29: return &initialResponseBackEnd<true>;
    // 30 dnyquist
    case 30: return &ltiCommandBackEnd<kLtiDnyquist>;
    // 31 dnichols
    case 31: return &ltiCommandBackEnd<kLtiDnichols>;
    // 32 plotroots
    case 32: return &appendPolynomialRoots;
    // 33 rlocus
    case 33: return &ltiCommandBackEnd<kLtiRlocus>;
    // 34 erlocus
    case 34: return &erlocusBackEnd;
    default: return nullptr;
  }
}

ErLocusRenderer wiredErLocusRenderer() { return &renderErLocusElement; }
