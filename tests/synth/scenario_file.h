// Scenario files: short scripts of host calls whose rendered output is pinned by a
// digest. The same file can be played on any other model of the synthesizer.
//
//     scenario NAME                 a fresh machine; host buffers hold 0 before each render
//     param INDEX VALUE             ParameterChanged(INDEX, VALUE)
//     row TRACK NOTE COMMAND VALUE  PatternRow(TRACK, NOTE, 0, COMMAND, VALUE)
//     stop                          StopAll()
//     fill VALUE                    what both buffers hold before each later render
//     render SAMPLES TRACKS [TIMES] TIMES (default 1) calls of Render(SAMPLES, TRACKS)
//
// '#' starts a comment; numbers are decimal or 0x-hexadecimal. A scenario's output is,
// for each Render call in turn, its SAMPLES left floats and then its SAMPLES right
// floats, as little-endian bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "interface/machine.h"

namespace machines_test {

struct ScenarioStep {
    enum class Kind { kParam, kRow, kStop, kFill, kRender };
    Kind kind;
    int32_t numbers[4];  // param: index value; row: track note command value; render: samples
                         // tracks times
    float fill;
};

struct Scenario {
    std::string name;
    std::vector<ScenarioStep> steps;
};

// Reads a scenario file; on a malformed line returns what was read so far and sets
// error to "FILE:LINE: what".
std::vector<Scenario> ReadScenarios(const std::string& path, std::string& error);

// Both buffers of one Render call, as the machine left them.
using BlockCheck =
    std::function<void(const std::vector<float>& left, const std::vector<float>& right)>;

// Plays a scenario on a fresh machine and returns its output bytes as described above;
// check, when given, sees every block.
std::vector<uint8_t> Play(const Scenario& scenario, machines::Machine& machine,
                          const BlockCheck& check = {});

// 64-bit FNV-1a of a byte string.
uint64_t Fnv1a64(const std::vector<uint8_t>& bytes);

}  // namespace machines_test
