// Plays a scenario on a machine as the host does: every operation is called through
// the machine's table by its slot number.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "interface/machine.h"
#include "scenario.h"

namespace machines_test {

// Both channels of one Render call, as the machine left them (one and the same
// buffer when the scenario shares its channels).
using BlockCheck = std::function<void(std::span<const float> left, std::span<const float> right)>;

// Plays scenario on a fresh machine and returns every sample its Render calls left in
// the host's buffers: for each call in turn, its left samples, then its right samples.
// check, when given, sees every block. Throws ScenarioError when a Render call writes
// outside its block.
std::vector<float> Play(const Scenario& scenario, machines::Machine& machine,
                        const BlockCheck& check = {});

// The samples as little-endian bytes: the form in which outputs are stored and compared.
std::vector<uint8_t> LittleEndianBytes(const std::vector<float>& samples);

}  // namespace machines_test
