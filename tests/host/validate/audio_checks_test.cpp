// The checks of sound made from in-range calls find writes outside the block, output
// that does not add or does not end, allocations and locks in the audio path, and reads
// outside the block.
#include "faulty_libraries.h"

namespace validate_test {
namespace {

constexpr FaultCase kFaults[] = {
    {"faulty_nan_at_maximum.so", "parameters", 3, "non-finite output at sample 0",
     "Render(256 samples"},
    {"faulty_writes_past_block.so", "block-sizes", 3, "Render wrote outside the block", "Render("},
    {"faulty_hangs_on_long_block.so", "block-sizes", 5, "did not finish within 2 s",
     "Render(65536 samples", Seeds::kReport, 2},
    {"faulty_overwrites_buffers.so", "adds-into-buffers", 3,
     "the machine does not add into the buffer", "Render("},
    {"faulty_effect_same_buffer_twice.so", "same-buffer", 3,
     "with one buffer for both channels the output differs", "one buffer for both"},
    {"faulty_never_silent.so", "stop-all", 3, "still sounding 60.0 s after StopAll",
     "Render(256 samples"},
    {"faulty_allocates_in_render.so", "real-time", 3, "Render allocated 1 and freed 1 heap blocks",
     "Render("},
    {"faulty_locks_in_pattern_row.so", "real-time", 3, "PatternRow took 1 lock", "PatternRow("},
    {"faulty_malloc_in_pattern_row.so", "real-time", 3,
     "PatternRow allocated 1 and freed 1 heap blocks", "PatternRow("},
    {"faulty_adds_past_block.so", "block-sizes", 1, "Render wrote outside the block",
     "Render(2 samples, 1 tracks", Seeds::kEvery},
    {"faulty_stop_misses_queued_note.so", "stop-all", 1,
     "still sounding 60.0 s after StopAll in attack", "Render(256 samples", Seeds::kEvery},
    {"faulty_effect_reads_past_block.so", "reads-outside", 1, "the machine reads outside its block",
     "Render(", Seeds::kEvery},
    {"faulty_decays_into_subnormals.so", "subnormals", 1,
     "a subnormal number, 0 s into the release of every note with the default settings",
     "Render(256 samples", Seeds::kEvery},
    // Subnormal only about eight seconds into the release: heard out to the end.
    {"faulty_decays_slowly_into_subnormals.so", "subnormals", 1,
     "s into the release of every note with the default settings: a decay that never reaches "
     "zero",
     "Render(256 samples", Seeds::kEvery},
    // Still above the subnormal numbers after the minute it is heard out: its fall tells.
    {"faulty_decays_for_minutes.so", "subnormals", 1,
     "60 s into the release of every note with the default settings the output is still not "
     "zero",
     "Render(256 samples", Seeds::kEvery},
};

INSTANTIATE_TEST_SUITE_P(AudioChecks, FaultyLibrary, testing::ValuesIn(kFaults), FaultCaseName);
INSTANTIATE_TEST_SUITE_P(AudioChecks, FaultFoundAtEverySeed,
                         testing::ValuesIn(FoundAtEverySeed(kFaults)), FaultCaseName);

}  // namespace
}  // namespace validate_test
