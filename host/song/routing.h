// The song's routing as a graph: each machine feeds the effects named in its outputs,
// and the master. The parser asks it for an order to render in, the sequencer for the
// paths through a soloed machine.
#pragma once

#include <cstddef>
#include <vector>

#include "host/song/song.h"

namespace host {

struct RenderOrder {
    // Every machine once, each after all the machines that feed it. When the routing
    // has a cycle, only the machines that come before it.
    std::vector<size_t> machines;
    // Empty, or the machines of one cycle in the direction of the signal, told from the
    // earliest declared of them, so that the report does not depend on the search.
    std::vector<size_t> cycle;
};

// Kahn's order, the earliest declared ready machine first, so that the order is the
// same on every run.
RenderOrder OrderForRendering(const std::vector<SongMachine>& machines);

// Marks solo, every machine that feeds it (directly or not) in upstream, and every
// machine it feeds on the way to the master in downstream. Needs song's render order.
void MarkSoloPaths(const Song& song, size_t solo, std::vector<bool>& upstream,
                   std::vector<bool>& downstream);

}  // namespace host
