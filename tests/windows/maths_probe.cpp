// Evaluates pow, sin and tan over the argument ranges the synthesizer feeds them, and
// writes every argument and result as raw doubles: either the platform's C library
// functions or the synthesizer's correctly rounded ones. Built for Linux and for 32-bit
// Windows; maths_report compares the files with each other and with correctly rounded
// values, and the tests require the correctly rounded ones to agree to the bit.
//
// Usage: maths_probe OUTPUT_FILE platform|exact [x87-53|x87-64]
// x87-53 or x87-64 (Windows only) first sets the x87 unit's precision to 53 or 64 bits:
// programs built with the platform's own compiler run at 53, MinGW's at 64, and
// MinGW's pow and sin compute on the x87 unit.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "maths_probe_record.h"
#include "synth/exact_math/exact_math.h"

#if defined(_WIN32)
#include <float.h>
#endif

namespace {

using maths_probe::Function;
using maths_probe::Range;
using maths_probe::Record;

// A fixed sequence of numbers in [0, 1), the same on every platform.
class Sequence {
public:
    double Next() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state_ >> 11) * 0x1p-53;
    }

private:
    uint64_t state_ = 0x2545F4914F6CDD1Dull;
};

// A double from 64 random bits, tried again until finite.
double AnyFinite(Sequence& random) {
    for (;;) {
        const uint64_t high = static_cast<uint64_t>(random.Next() * 0x1p32);
        const uint64_t low = static_cast<uint64_t>(random.Next() * 0x1p32);
        const double v = std::bit_cast<double>((high << 32) | low);
        if (v - v == 0.0) return v;
    }
}

constexpr int kSamplesPerRange = 200000;
const double kOneTwelfth = std::bit_cast<double>(0x3FB5555555555555ull);
const double kOneOver240 = std::bit_cast<double>(0x3F71111111111111ull);
const double kTwoPi = 6.283185307179586;

std::vector<Record> Arguments() {
    Sequence random;
    std::vector<Record> records;
    for (int i = 0; i < kSamplesPerRange; ++i) {  // pitch: 2 to the (semitones / 12)
        const double semitones = static_cast<float>(-60.0 + 200.0 * random.Next());
        records.push_back({Function::kPow, Range::kPitch, 2.0, semitones * kOneTwelfth, 0.0});
    }
    for (int i = 0; i < kSamplesPerRange; ++i) {  // cutoff map: 32 to the (cutoff / 240)
        const double cutoff = -600.0 + 1200.0 * random.Next();
        records.push_back({Function::kPow, Range::kCutoffMap, 32.0, cutoff * kOneOver240, 0.0});
    }
    for (int i = 0; i < kSamplesPerRange; ++i) {  // LFO and vibrato: float phases
        const double phase = static_cast<float>(6.2831855 * random.Next());
        records.push_back({Function::kSin, Range::kPhase, phase, 0.0, 0.0});
    }
    for (int i = 0; i < 2100; ++i) {  // the sine table
        records.push_back(
            {Function::kSin, Range::kSineTable, i * (3.141592653589793 / 1024), 0.0, 0.0});
    }
    for (int i = 0; i < kSamplesPerRange; ++i) {  // filter designs: f / rate * 2 pi * 0.5
        const double f = 33.0 + (22050.0 - 33.0) * random.Next();
        records.push_back({Function::kTan, Range::kFilter, f / 44100.0 * kTwoPi * 0.5, 0.0, 0.0});
    }
    // Any finite arguments (mostly huge ones), which the correctly rounded functions
    // evaluate on their slow path.
    for (int i = 0; i < 3000; ++i) {
        const double x = AnyFinite(random);
        const double base = x < 0 ? -x : x;
        const double binade =
            static_cast<double>(static_cast<int32_t>(std::bit_cast<uint64_t>(base) >> 52)) - 1023.0;
        const double y = (-1000.0 + 2000.0 * random.Next()) / (binade == 0.0 ? 1.0 : binade);
        records.push_back({Function::kPow, Range::kWholeRange, base, y, 0.0});
        records.push_back({Function::kSin, Range::kWholeRange, AnyFinite(random), 0.0, 0.0});
        records.push_back({Function::kTan, Range::kWholeRange, AnyFinite(random), 0.0, 0.0});
    }
    return records;
}

}  // namespace

int main(int argc, char** argv) {
    const bool exact = argc >= 3 && std::strcmp(argv[2], "exact") == 0;
    if (argc < 3 || (!exact && std::strcmp(argv[2], "platform") != 0)) {
        std::fprintf(stderr, "usage: maths_probe OUTPUT_FILE platform|exact [x87-53|x87-64]\n");
        return 2;
    }
#if defined(_WIN32)
    if (argc > 3) {
        const bool precision53 = std::strcmp(argv[3], "x87-53") == 0;
        if (!precision53 && std::strcmp(argv[3], "x87-64") != 0) {
            std::fprintf(stderr, "maths_probe: unknown x87 precision %s\n", argv[3]);
            return 2;
        }
        unsigned int control = 0;
        _controlfp_s(&control, precision53 ? _PC_53 : _PC_64, _MCW_PC);
    }
#endif
    std::vector<Record> records = Arguments();
    for (Record& record : records) {
        // volatile: every call goes to the library, none is folded by the compiler
        volatile double a = record.first;
        volatile double b = record.second;
        switch (record.function) {
            case Function::kPow:
                record.result = exact ? velvane::ExactPow(a, b) : std::pow(a, b);
                break;
            case Function::kSin: record.result = exact ? velvane::ExactSin(a) : std::sin(a); break;
            case Function::kTan: record.result = exact ? velvane::ExactTan(a) : std::tan(a); break;
        }
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out ||
        std::fwrite(records.data(), sizeof(Record), records.size(), out) != records.size()) {
        std::fprintf(stderr, "maths_probe: cannot write %s\n", argv[1]);
        return 1;
    }
    std::fclose(out);
    return 0;
}
