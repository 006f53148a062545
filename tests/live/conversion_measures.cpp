/*
 * Measures a sample-rate converter that is handed in as a function over a whole signal. The sweep
 * converts one sine at a time and fits a sine of the same frequency to the output, which splits it
 * into the tone's level and everything else. A tone the output rate can't hold has nothing to fit,
 * so all that comes out counts as alias. The single figures are gathered while the tones go by in
 * rising order, which the flatness figure depends on.
 */
#include "conversion_measures.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace live_test {
namespace {

constexpr double kTwoPi = 6.283185307179586;
// Gains and rests are both taken relative to this level.
constexpr double kAmplitude = 0.5;
constexpr size_t kToneFrames = 16384;  // at the input's rate
constexpr double kEdgeSeconds = 0.05;  // left out of the fit at each end: the onset and end

double Db(double ratio) { return 20.0 * std::log10(ratio); }

// Least squares of a sine and cosine of hz over output frames [from, to); returns the
// fitted amplitude and, through rest, the root mean square of what it leaves.
double FitTone(const std::vector<float>& output, double hz, double rate, size_t from, size_t to,
               double& rest) {
    // The tone rarely fills the range with whole periods, so sine and cosine are not quite
    // orthogonal there. Their cross term sc is therefore summed and solved for along with the
    // rest.
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (size_t i = from; i < to; ++i) {
        const double phase = kTwoPi * hz * static_cast<double>(i) / rate;
        const double s = std::sin(phase), c = std::cos(phase);
        ss += s * s;
        sc += s * c;
        cc += c * c;
        ys += output[i] * s;
        yc += output[i] * c;
    }
    // The determinant vanishes where the sine is zero at every frame, as at exactly half the rate.
    // The caller only fits tones from 20 Hz up to below that.
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det;
    const double b = (yc * ss - ys * sc) / det;
    double sum = 0;
    for (size_t i = from; i < to; ++i) {
        const double phase = kTwoPi * hz * static_cast<double>(i) / rate;
        const double e = output[i] - (a * std::sin(phase) + b * std::cos(phase));
        sum += e * e;
    }
    rest = std::sqrt(sum / static_cast<double>(to - from));
    // Combining both parts makes the amplitude independent of phase, so the converter's delay
    // doesn't matter: 0.3 and 0.4 give 0.5.
    return std::hypot(a, b);
}

}  // namespace

// Each index is weighted by its squared sample: 0, 1, 1, 0 from frame 0 gives 3 / 2 = 1.5, between
// the two middle frames. A range without energy divides zero by zero and yields NaN.
double EnergyCentre(const std::vector<float>& samples, size_t from, size_t to) {
    double energy = 0, moment = 0;
    for (size_t i = from; i < std::min(to, samples.size()); ++i) {
        const double e = double{samples[i]} * samples[i];
        energy += e;
        moment += e * static_cast<double>(i);
    }
    return moment / energy;
}

SweepFigures MeasureSweep(const WholeConversion& convert, double inputRate, double outputRate) {
    const double lowerNyquist = std::min(inputRate, outputRate) / 2;
    std::vector<double> frequencies;
    for (double hz = 20.0; hz < lowerNyquist * 2 / 3; hz *= std::pow(2.0, 1.0 / 6.0)) {
        frequencies.push_back(hz);
    }
    for (double hz = lowerNyquist * 2 / 3; hz < inputRate / 2; hz += lowerNyquist / 220) {
        frequencies.push_back(hz);
    }

    const double outputNyquist = outputRate / 2;
    const double audible = std::min(20000.0, lowerNyquist);
    SweepFigures figures;
    // Starting at minus infinity lets the first tone set the maximum and leaves that value
    // standing when no tone applies.
    figures.worstRestDb = -std::numeric_limits<double>::infinity();
    figures.worstAliasDb = -std::numeric_limits<double>::infinity();
    double lowest = 0, highest = 0;
    bool flat = true;
    std::vector<float> tone(kToneFrames);
    for (const double hz : frequencies) {
        for (size_t i = 0; i < tone.size(); ++i) {
            tone[i] = static_cast<float>(
                kAmplitude * std::sin(kTwoPi * hz * static_cast<double>(i) / inputRate));
        }
        const std::vector<float> output = convert(tone);
        // The fit runs over output frames, so the edge is counted at the output's rate: 2205
        // frames at 44.1 kHz.
        const auto edge = static_cast<size_t>(kEdgeSeconds * outputRate);
        // The end is where the tone itself stops in the output, so a tail the converter adds is
        // left out, and a shorter output ends the range sooner.
        const size_t end = std::min(
            output.size(),
            static_cast<size_t>(static_cast<double>(kToneFrames) * outputRate / inputRate));
        ToneFigure figure{hz, 0.0, 0.0};
        if (hz < outputNyquist) {
            double rest = 0;
            const double amplitude = FitTone(output, hz, outputRate, edge, end - edge, rest);
            figure.gainDb = Db(amplitude / kAmplitude);
            // A sine's peak is its root mean square times the square root of 2. A rest of
            // 0.00035355 thus counts as a sine of 0.0005, which is -60 dB against 0.5.
            figure.restDb = Db(rest * std::sqrt(2.0) / kAmplitude);
            if (hz <= std::min(16000.0, 0.7 * lowerNyquist)) {
                lowest = std::min(lowest, figure.gainDb);
                highest = std::max(highest, figure.gainDb);
            }
            // Once one tone misses the limit, flat stays false, so a higher tone that is back
            // within 0.1 dB can't raise flatToHz. The half-power figure has no such latch and
            // takes the highest tone that qualifies.
            flat = flat && std::fabs(figure.gainDb) <= 0.1;
            if (flat) figures.flatToHz = hz;
            if (figure.gainDb >= -3.0) figures.halfPowerHz = hz;
            if (hz <= audible) figures.worstRestDb = std::max(figures.worstRestDb, figure.restDb);
        } else {
            double sum = 0;
            for (size_t i = edge; i < end - edge; ++i) sum += double{output[i]} * output[i];
            figure.restDb = Db(std::sqrt(sum / static_cast<double>(end - 2 * edge)) *
                               std::sqrt(2.0) / kAmplitude);
            figures.worstAliasDb = std::max(figures.worstAliasDb, figure.restDb);
        }
        figures.tones.push_back(figure);
    }
    figures.rippleDb = highest - lowest;
    return figures;
}

}  // namespace live_test
