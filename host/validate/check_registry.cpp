/*
 * Holds one constant table that ties each check function to its command-line name, report texts,
 * starting strictness and the kind of library it suits, and hands that table out as a read-only
 * view. No check runs here: the entries carry what a caller needs to choose checks and then call
 * them through run with a CheckContext. A passing check such as CheckDeterminism returns a summary
 * text, and a failing one throws CheckFailure. A function declared in checks.h joins the battery
 * only through an entry here, and its place in the table is its place in the run.
 */
#include "host/validate/check_registry.h"

#include <array>

#include "host/validate/checks.h"

namespace host::validate {

// The span is not filtered, so fromStrictness and applies still have to be tested before run is
// called. At strictness 5, for example, the 21 entries that start at 1 qualify, and so do
// wild-parameters (4) and wild-format (5), which makes 23; wild-rows (6), wild-renders (8) and
// wild-song (9) do not. Leaving out same-buffer for a generator, or adds-into-buffers for an
// effect, brings that to 22.
std::span<const CheckDefinition> AllChecks() {
    // The size is written out and must change with the entries: a 27th entry would not compile,
    // while removing one without lowering the count would leave a last element with null texts and
    // a null run. Rows fill CheckDefinition by position. The strictness in a row decides only
    // whether a check starts; a check may also scale itself by context.strictness, as
    // CheckDeterminism does with its threads, 2 at strictness 1 and 6 from 8 on. Figures in the
    // texts, such as that "2 to 6", are separate copies to keep in step with the functions.
    static constexpr std::array<CheckDefinition, 26> kChecks = {{
        {"descriptor", "descriptor records",
         "GetInfo gives version 11, a known kind, terminated texts, a record for every "
         "parameter, each range with its minimum below its maximum and its default inside",
         1, Applies::kAll, CheckDescriptor},
        {"getinfo", "GetInfo stability",
         "GetInfo returns the same pointer and records before, during and after machines, "
         "and allocates nothing",
         1, Applies::kAll, CheckGetInfoStability},
        {"create-destroy", "create and destroy",
         "new machines hold the defaults, a zero spare entry and a null host, share nothing, "
         "and Destroy returns every heap block (all but the object with flags 0)",
         1, Applies::kAll, CheckCreateDestroy},
        {"show-command", "ShowCommand",
         "the command does nothing without a host and shows exactly one message with flags 0 "
         "with one",
         1, Applies::kAll, CheckShowCommand},
        {"host-calls", "host services",
         "no call but ShowCommand uses the host's ShowMessage, and no call writes the "
         "machine's host field",
         1, Applies::kAll, CheckHostCalls},
        {"format-value", "FormatValue",
         "value texts end inside the 256-byte buffer, write nothing past their NUL, nothing at "
         "all when false, and answer the same twice",
         1, Applies::kAll, CheckFormatValue},
        {"reserved-slots", "reserved slots",
         "the reserved slots return 0 or false and change neither parameterValues nor the "
         "output",
         1, Applies::kAll, CheckReservedSlots},
        {"parameters", "every parameter",
         "every parameter at its ends, default and random values is stored in parameterValues, "
         "leaves the spare entry at 0 and gives finite, bounded output",
         1, Applies::kAll, CheckParameters},
        {"parameter-pairs", "every pair of parameters at their ends",
         "every parameter at each end against each end of every other (and the defaults from "
         "strictness 5), the rest at their defaults, gives finite, bounded output",
         1, Applies::kAll, CheckParameterPairs},
        {"block-sizes", "block sizes and track counts",
         "blocks of 0 to 8192 samples (65536 from strictness 5), odd ones included, with any "
         "track count neither write nor add outside the block and give finite output",
         1, Applies::kAll, CheckBlockSizes},
        {"reads-outside", "reads only its block",
         "the output of a block does not depend on the samples around it in the host's "
         "buffers",
         1, Applies::kAll, CheckReadsOutsideBlock},
        {"adds-into-buffers", "adds into the host's buffers",
         "a generator adds to what the buffers hold and leaves them alone while silent", 1,
         Applies::kGenerators, CheckAddsIntoBuffers},
        {"same-buffer", "one buffer for both channels",
         "an effect handed one buffer for both channels gives what two equal buffers give", 1,
         Applies::kEffects, CheckSameBuffer},
        {"pattern-rows", "random pattern rows",
         "random songs of notes, releases, commands, parameter changes and stops give finite, "
         "bounded output and leave the spare entry at 0",
         1, Applies::kAll, CheckPatternRows},
        {"many-calls", "tens of thousands of calls",
         "more than 70,000 Render calls of 1 to 4 samples, with rows and parameter changes "
         "between them, each give finite, bounded output, without allocation or lock",
         1, Applies::kAll, CheckManyCalls},
        {"stop-all", "StopAll falls silent",
         "after StopAll every voice falls silent, in attack, decay, sustain, release, glide, "
         "under every command and after a song, with default, maximum, minimum and random "
         "settings, "
         "within twice the time a release of every note takes and half a second",
         1, Applies::kAll, CheckStopAll},
        {"subnormals", "no subnormal output",
         "notes released and heard out to exact silence (up to a minute), a song and a stop, "
         "with default, largest and smallest settings, give no subnormal number and no decay "
         "without floor, which would make a quiet machine slow",
         1, Applies::kAll, CheckSubnormalOutput},
        {"real-time", "no allocation or lock in the audio path",
         "Render, PatternRow, ParameterChanged and StopAll obtain and return no heap block and "
         "take no lock",
         1, Applies::kAll, CheckRealTime},
        {"fp-environment", "floating-point control kept",
         "every call returns with the thread's rounding mode, flush-to-zero, "
         "denormals-are-zero, exception masks and x87 control as it found them",
         1, Applies::kAll, CheckFloatingPointControl},
        {"determinism", "identical calls, identical output",
         "two machines in turn and 2 to 6 machines on as many threads at once render the same "
         "bits from the same calls",
         1, Applies::kAll, CheckDeterminism},
        {"uninitialised", "no memory used unset",
         "machines made from heaps filled with different bytes render the same bits: nothing "
         "reads memory it never set",
         1, Applies::kAll, CheckUninitialisedState},
        {"wild-parameters", "parameters outside their ranges",
         "indices outside the table change nothing, values outside the ranges give finite "
         "output without allocation or lock",
         4, Applies::kAll, CheckWildParameters},
        {"wild-format", "FormatValue outside the ranges",
         "FormatValue for indices and values outside the ranges keeps inside the buffer", 5,
         Applies::kAll, CheckWildFormatValue},
        {"wild-rows", "pattern rows outside the ranges",
         "rows with any track, note, command and value give finite output without allocation "
         "or lock and leave the spare entry at 0",
         6, Applies::kAll, CheckWildRows},
        {"wild-renders", "Render arguments outside the ranges",
         "negative sample counts write nothing, any track count gives finite output", 8,
         Applies::kAll, CheckWildRenders},
        {"wild-song", "a song of out-of-range calls",
         "a long song of out-of-range calls of every kind gives finite output, the same on two "
         "machines, without allocation or lock",
         9, Applies::kAll, CheckWildCallSequence},
    }};
    // The array converts to a pointer and a length that own nothing. They stay valid after the
    // return because kChecks has static storage; with an ordinary local array the span would
    // dangle. Being constexpr, the table needs no set-up at run time, so threads may call this at
    // once.
    return kChecks;
}

}  // namespace host::validate
