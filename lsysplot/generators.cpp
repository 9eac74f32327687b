// The generator of each linear-system command, in the order of LtiCommand.
// A null entry is a command that is not built yet: its row answers 1000.
// Fill an entry with the address of its generator (declared in
// lsysplot/lti_plot.h); keep one entry a line under its comment.
#include "lsysplot/lti_plot.h"

const PlotGenerator kPlotGenerators[kLtiCommandCount] = {
    // bodemag
    &bodeMagnitudePlot,
    // bodephase
    &bodePhasePlot,
    // nyquist
    &nyquistPlot,
    // nichols
    &nicholsPlot,
    // sigma
    &sigmaPlot,
    // dbodemag
    &bodeMagnitudePlot,
    // dbodephase
    &bodePhasePlot,
    // dnyquist
    &nyquistPlot,
    // dnichols
    &nicholsPlot,
    // dsigma
    &sigmaPlot,
    // step
    &stepPlot,
    // dstep
    &stepPlot,
    // impulse
    &impulsePlot,
    // dimpulse
    &impulsePlot,
    // rlocus
    &rootLocusPlot,
};
