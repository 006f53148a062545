// Holds maths_probe outputs against the correctly rounded values (MPFR) and against
// the first of them: for each function and argument range, how many results are not
// correctly rounded, by how many units in the last place at most, and how many differ
// from the first file's. Prints the worst case of each.
//
// Usage: maths_report PROBE_FILE...   (the first file is the one the others are held to)
#include <mpfr.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "maths_probe_record.h"

namespace {

using maths_probe::Function;
using maths_probe::Range;
using maths_probe::Record;

std::vector<Record> Load(const char* path) {
    std::vector<Record> records;
    std::FILE* in = std::fopen(path, "rb");
    if (!in) return records;
    Record record;
    while (std::fread(&record, sizeof record, 1, in) == 1) records.push_back(record);
    std::fclose(in);
    return records;
}

// Position on the line of all doubles, so that neighbours differ by 1.
int64_t Ordinal(double value) {
    int64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits < 0 ? -(bits & INT64_MAX) : bits;
}

double CorrectlyRounded(const Record& record) {
    mpfr_set_emin(-1073);  // the double format's exponent range, subnormals included
    mpfr_set_emax(1024);
    mpfr_t a, b, result;
    mpfr_init2(a, 53);
    mpfr_init2(b, 53);
    mpfr_init2(result, 53);  // MPFR rounds its result to this precision correctly
    mpfr_set_d(a, record.first, MPFR_RNDN);
    mpfr_set_d(b, record.second, MPFR_RNDN);
    int inexact = 0;
    switch (record.function) {
        case Function::kPow: inexact = mpfr_pow(result, a, b, MPFR_RNDN); break;
        case Function::kSin: inexact = mpfr_sin(result, a, MPFR_RNDN); break;
        case Function::kTan: inexact = mpfr_tan(result, a, MPFR_RNDN); break;
    }
    mpfr_subnormalize(result, inexact, MPFR_RNDN);
    const double value = mpfr_get_d(result, MPFR_RNDN);
    mpfr_clears(a, b, result, static_cast<mpfr_ptr>(nullptr));
    return value;
}

const char* RangeName(Range range) {
    switch (range) {
        case Range::kPitch: return "pow(2, semitones/12)";
        case Range::kCutoffMap: return "pow(32, cutoff/240)";
        case Range::kPhase: return "sin(float phase)";
        case Range::kSineTable: return "sin(i pi/1024)";
        case Range::kFilter: return "tan(filter angle)";
        case Range::kWholeRange: return "pow, sin, tan(any finite)";
    }
    return "?";
}

// The file name alone, to keep the report's lines short.
const char* BaseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

struct Tally {
    long count = 0;
    long wrong = 0;       // not correctly rounded
    int64_t largest = 0;  // largest distance from the correctly rounded value, in ulp
    long differing = 0;   // differ from the first file
    Record worst{};
    double worstCorrect = 0.0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: maths_report PROBE_FILE...\n");
        return 2;
    }
    std::vector<std::vector<Record>> files;
    for (int i = 1; i < argc; ++i) {
        files.push_back(Load(argv[i]));
        if (files.back().empty() || files.back().size() != files.front().size()) {
            std::fprintf(stderr, "maths_report: %s is missing or of another length\n", argv[i]);
            return 1;
        }
    }
    std::map<Range, std::vector<Tally>> tallies;
    for (std::size_t i = 0; i < files.front().size(); ++i) {
        const Record& probe = files.front()[i];
        const double correct = CorrectlyRounded(probe);
        std::vector<Tally>& row = tallies[probe.range];
        row.resize(files.size());
        for (std::size_t f = 0; f < files.size(); ++f) {
            const Record& record = files[f][i];
            Tally& tally = row[f];
            ++tally.count;
            if (std::memcmp(&record.result, &probe.result, sizeof(double)) != 0) ++tally.differing;
            const int64_t distance = std::llabs(Ordinal(record.result) - Ordinal(correct));
            if (distance == 0) continue;
            ++tally.wrong;
            if (distance > tally.largest) {
                tally.largest = distance;
                tally.worst = record;
                tally.worstCorrect = correct;
            }
        }
    }
    for (const auto& [range, row] : tallies) {
        std::printf("%s, %ld arguments\n", RangeName(range), row.front().count);
        for (std::size_t f = 0; f < row.size(); ++f) {
            const Tally& t = row[f];
            std::printf("  %-22s %7ld not correctly rounded, at most %" PRId64
                        " ulp; %7ld differ from %s\n",
                        BaseName(argv[f + 1]), t.wrong, t.largest, t.differing, BaseName(argv[1]));
            if (t.largest > 0) {
                std::printf("  %-22s worst: (%a, %a) gives %a, correctly rounded %a\n", "",
                            t.worst.first, t.worst.second, t.worst.result, t.worstCorrect);
            }
        }
    }
    return 0;
}
