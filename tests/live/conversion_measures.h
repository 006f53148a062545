// What a sample-rate converter is measured by, shared by its tests and the benchmark that
// compares converters: where an impulse comes out, and a stepped sine sweep (one steady
// tone after another, each fitted in the output by a sine of its own frequency; what the
// fit leaves over is everything the converter added: images, aliases, rounding noise).
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace live_test {

// The centre of the energy of samples [from, to), in frames: where a symmetric response,
// such as a linear-phase filter's to an impulse, has its axis, between the frames.
double EnergyCentre(const std::vector<float>& samples, size_t from, size_t to);

// Converts a whole mono signal (in portions of its own choosing) and returns the output.
using WholeConversion = std::function<std::vector<float>(const std::vector<float>&)>;

struct ToneFigure {
    double hz;
    double gainDb;  // the tone's level out against in; for tones the output cannot hold, 0
    double restDb;  // all else in the output, as a sine's level against the tone's
};

struct SweepFigures {
    std::vector<ToneFigure> tones;
    double rippleDb = 0;      // highest less lowest gain of the tones to 16 kHz or 70% of
                              // the lower Nyquist frequency, whichever is lower
    double flatToHz = 0;      // the highest tone up to which every gain is within 0.1 dB
    double halfPowerHz = 0;   // the highest tone at no less than -3 dB
    double worstRestDb = 0;   // the most of the rest for tones to 20 kHz, or those the
                              // output can hold, whichever is lower
    double worstAliasDb = 0;  // the output's level for tones above its Nyquist frequency
                              // (lowering the rate only; else -infinity)
};

// The tones from 20 Hz up in sixth-octaves, and from two thirds of the lower Nyquist
// frequency in steps of a 220th of it (100 Hz at 44.1 kHz), to the input's Nyquist
// frequency.
SweepFigures MeasureSweep(const WholeConversion& convert, double inputRate, double outputRate);

}  // namespace live_test
