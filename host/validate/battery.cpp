/*
 * Runs the registered checks in order against one plug-in, prints how each went and returns the
 * collected results. RunBattery keeps a single CheckRecord in shared memory and resets it before
 * each run; RunCheck fills it, either directly or inside a child that RunIsolated forks, and
 * RunBattery then turns it into a CheckOutcome. The sharing lets the call log and the text outlive
 * a child that crashes or hangs. The first check gates the rest: unless it passes, the descriptor
 * is not fetched and the later selected checks are skipped.
 */
#include "host/validate/battery.h"

#include <fmt/format.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>

#include "host/validate/check_registry.h"
#include "host/validate/random.h"

namespace host::validate {
namespace {

// kNotFinished is the starting value, so a child that dies midway leaves it behind and cannot be
// taken for a pass.
enum class Status : int32_t { kNotFinished, kPassed, kFailed };

// What a check leaves behind, in memory that a child process shares with the battery.
struct CheckRecord {
    // The check's context refers to this member directly, so calls logged before a crash stay
    // readable in the parent.
    CallLog log;
    Status status = Status::kNotFinished;
    bool showCalls = true;
    // An inline array, because a std::string would keep long text on the child's own heap, out of
    // the parent's reach.
    char text[8192] = {};  // pass detail or failure reason
};

void SetText(CheckRecord& record, const std::string& text) {
    // Keeps one byte for the terminator: a text of 9000 bytes is cut to 8191.
    const size_t n = std::min(text.size(), sizeof record.text - 1);
    std::memcpy(record.text, text.data(), n);
    record.text[n] = '\0';
}

void RunCheck(const CheckDefinition& check, const ValidationTarget& target,
              const machines::PluginDescriptor& descriptor, const BatteryOptions& options,
              CheckRecord& record) {
    // The seed depends on the battery seed and the check's name, not on which other checks run, so
    // replaying one check alone gives it the same seed.
    CheckContext context{target, descriptor, DeriveSeed(options.seed, check.name),
                         options.strictness, record.log};
    try {
        SetText(record, check.run(context));
        // Set only after the text is stored, so a finished status implies a complete text.
        record.status = Status::kPassed;
    } catch (const CheckFailure& failure) {
        SetText(record, failure.reason);
        record.showCalls = failure.showCalls;
        record.status = Status::kFailed;
    } catch (const std::exception& error) {
        SetText(record, fmt::format("the check itself stopped: {}", error.what()));
        record.status = Status::kFailed;
    }
}

// Runs the check in a child process; turns a crash, an exit or a hang into a failure.
void RunIsolated(const CheckDefinition& check, const ValidationTarget& target,
                 const machines::PluginDescriptor& descriptor, const BatteryOptions& options,
                 CheckRecord& record) {
    // Empties the stdio buffers before the fork; otherwise the child would inherit pending output
    // and its own flush would print it a second time.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        SetText(record,
                fmt::format("could not start a process for the check: {}", std::strerror(errno)));
        record.status = Status::kFailed;
        record.showCalls = false;
        return;
    }
    if (child == 0) {
        // SIGALRM's default action ends the child, which the parent reports as a timeout. A value
        // of 0 sets no alarm, hence no limit.
        alarm(static_cast<unsigned>(options.timeoutSeconds));
        RunCheck(check, target, descriptor, options, record);
        std::fflush(nullptr);
        // Leaves without running the exit handlers and static destructors inherited from the
        // parent.
        _exit(0);
    }
    int status = 0;
    // A signal arriving in the parent can interrupt the wait, which is then simply repeated.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Both conditions are needed: a check that calls exit(0) leaves kNotFinished, and a child may
    // still die after storing its result. Either way the code below overwrites the record with a
    // failure.
    if (record.status != Status::kNotFinished && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return;
    }
    record.status = Status::kFailed;
    record.showCalls = true;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
        SetText(record, fmt::format("did not finish within {} s", options.timeoutSeconds));
    } else if (WIFSIGNALED(status)) {
        SetText(record, fmt::format("the process died of signal {} ({}) during the last call",
                                    WTERMSIG(status), strsignal(WTERMSIG(status))));
    } else {
        SetText(record, fmt::format("the process ended with exit status {} during the last call",
                                    WEXITSTATUS(status)));
    }
}

bool Selected(const BatteryOptions& options, const char* name) {
    // An empty list selects every check.
    return options.checks.empty() ||
           std::find(options.checks.begin(), options.checks.end(), name) != options.checks.end();
}

struct SharedRecord {
    CheckRecord* record = nullptr;
    SharedRecord() {
        void* memory = mmap(nullptr, sizeof(CheckRecord), PROT_READ | PROT_WRITE,
                            MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        // mmap reports failure with MAP_FAILED, not with null.
        if (memory == MAP_FAILED) throw std::bad_alloc();
        record = new (memory) CheckRecord();
    }
    ~SharedRecord() { munmap(record, sizeof(CheckRecord)); }
    SharedRecord(const SharedRecord&) = delete;
    SharedRecord& operator=(const SharedRecord&) = delete;
};

}  // namespace

std::vector<std::string> CheckNames() {
    std::vector<std::string> names;
    for (const CheckDefinition& check : AllChecks()) names.emplace_back(check.name);
    return names;
}

// Results follow the registry's order, and checks that were not selected get no entry. A null out
// suppresses printing but not the results.
BatteryResult RunBattery(const ValidationTarget& target, const BatteryOptions& options,
                         std::FILE* out) {
    BatteryResult result;
    const auto print = [out](const std::string& text) {
        if (out != nullptr) std::fputs(text.c_str(), out);
    };
    print(fmt::format("validating {} (seed {}, strictness {})\n", target.path.string(),
                      options.seed, options.strictness));
    SharedRecord shared;
    const machines::PluginDescriptor* descriptor = nullptr;
    bool descriptorUsable = false;

    for (const CheckDefinition& check : AllChecks()) {
        // Compares addresses, so AllChecks() has to return the same container on each call.
        const bool first = &check == &AllChecks().front();
        // The descriptor check always runs: every other check reads the records it proves.
        if (!first && !Selected(options, check.name)) continue;
        CheckOutcome outcome;
        outcome.name = check.name;
        outcome.title = check.title;
        // Moves outcome into the results, so the caller must continue with the next check straight
        // away.
        const auto skip = [&](const std::string& why) {
            print(fmt::format("skip  {:<18} {}: {}\n", check.name, check.title, why));
            outcome.detail = why;
            result.checks.push_back(std::move(outcome));
            ++result.skipped;
        };
        if (!first && !descriptorUsable) {
            skip("the descriptor records are unusable");
            continue;
        }
        // This applies to the first check too: if it is skipped here, descriptorUsable stays false
        // and the later ones are skipped as well.
        if (options.strictness < check.fromStrictness) {
            skip(fmt::format("from strictness {}", check.fromStrictness));
            continue;
        }
        // Still null while the first check runs, so that one is not filtered by plug-in kind.
        if (descriptor != nullptr) {
            const bool generator = descriptor->kind == machines::kKindGenerator;
            if (check.applies == Applies::kGenerators && !generator) {
                skip("generators only");
                continue;
            }
            if (check.applies == Applies::kEffects && generator) {
                skip("effects only");
                continue;
            }
        }

        CheckRecord& record = *shared.record;
        // Rebuilds the record in place: the mapping stays the same, while the previous check's
        // log, text and status are gone before the next fork.
        record.~CheckRecord();
        new (&record) CheckRecord();
        // The descriptor check gets a stand-in record: it reads the real one itself.
        static const machines::PluginDescriptor kNone{};
        const machines::PluginDescriptor& records = descriptor != nullptr ? *descriptor : kNone;
        if (options.isolate) {
            RunIsolated(check, target, records, options, record);
        } else {
            // Runs in the battery's own process, with no time limit; a crash or exit here ends the
            // whole battery.
            RunCheck(check, target, records, options, record);
        }

        outcome.detail = record.text;
        if (record.status == Status::kPassed) {
            outcome.status = CheckOutcome::Status::kPassed;
            print(fmt::format("pass  {:<18} {}: {}\n", check.name, check.title, record.text));
            ++result.passed;
        } else {
            outcome.status = CheckOutcome::Status::kFailed;
            outcome.replay =
                fmt::format("{} --seed {} --strictness {} --check {}", options.replayCommand,
                            options.seed, options.strictness, check.name);
            print(fmt::format("FAIL  {:<18} {}: {}\n", check.name, check.title, record.text));
            print(fmt::format("      seed {}; replay: {}\n", options.seed, outcome.replay));
            if (record.showCalls && record.log.Total() > 0) {
                outcome.calls = record.log.Lines(options.callsShown, descriptor);
                // With 500 calls logged and 20 lines returned, 480 are reported as earlier calls.
                outcome.earlierCalls = record.log.Total() - outcome.calls.size();
                print(fmt::format("      calls up to the fault:\n{}",
                                  record.log.Format(options.callsShown, descriptor)));
            }
            ++result.failed;
        }
        result.checks.push_back(std::move(outcome));
        if (first) {
            descriptorUsable = record.status == Status::kPassed;
            // The battery process needs its own pointer, since an isolated check called getInfo
            // only in the child. Asking after the pass means a getInfo that crashes has already
            // failed there.
            if (descriptorUsable) descriptor = target.getInfo();
        }
    }
    print(fmt::format("summary: {} passed, {} failed, {} skipped\n", result.passed, result.failed,
                      result.skipped));
    return result;
}

}  // namespace host::validate
