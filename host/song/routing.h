// The song's routing as a graph: each machine feeds the effects named in its outputs,
// and the master. The parser has it connect the machines as their 'to' lines say and
// order them for rendering, the sequencer asks it for the paths through a soloed
// machine.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/song/song.h"
#include "host/song/song_lines.h"

namespace host {

// The name a 'to' line gives the sum that is played; no machine may take it.
inline constexpr std::string_view kMasterName = "master";

// Each machine's index in the song, by its name.
using MachineIndices = std::map<std::string, size_t, std::less<>>;

// A target named on a machine's 'to' line, as written.
struct RouteTarget {
    size_t from = 0;
    Token target;
};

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

// Connects machines as routes name their targets (into outputs and feedsMaster) and
// returns the order to render them in (see OrderForRendering). Throws SongError, naming
// fileName, at a target that is unknown, a generator or named twice by one machine, and
// at a cycle, told at the route that leaves its earliest declared machine.
std::vector<size_t> ConnectRoutes(std::vector<SongMachine>& machines,
                                  const std::vector<RouteTarget>& routes,
                                  const MachineIndices& indices, const std::string& fileName);

// Marks solo, every machine that feeds it (directly or not) in upstream, and every
// machine it feeds on the way to the master in downstream. Needs song's render order.
void MarkSoloPaths(const Song& song, size_t solo, std::vector<bool>& upstream,
                   std::vector<bool>& downstream);

}  // namespace host
