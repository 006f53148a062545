// Which of Google Benchmark's reported runs stands for a benchmark in our tables: the
// median when the runs were repeated, the run itself otherwise.
#pragma once

#include <benchmark/benchmark.h>

inline bool IsRepresentativeRun(const benchmark::BenchmarkReporter::Run& run) {
    using Run = benchmark::BenchmarkReporter::Run;
    if (run.error_occurred) return false;
    if (run.run_type == Run::RT_Aggregate) return run.aggregate_name == "median";
    return run.repetitions <= 1;
}
