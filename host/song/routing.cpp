/*
 * Turns routes by name into a graph of machine indices, refuses those that do not fit, and derives
 * the render order by repeatedly taking a machine with no unfinished input. When none is left to
 * take, a walk back along the inputs picks out one cycle for the error message. Marking the solo
 * paths relies on that order being in the song already, since it settles each direction in a
 * single pass.
 */
#include "host/song/routing.h"

#include <fmt/core.h>

#include <algorithm>

#include "host/loader/name_matching.h"

namespace host {
namespace {

bool Feeds(const SongMachine& machine, size_t target) {
    return std::find(machine.outputs.begin(), machine.outputs.end(), target) !=
           machine.outputs.end();
}

// Every machine not done has an unfinished input, so walking back along inputs from
// any of them must meet a machine twice.
std::vector<size_t> FindCycle(const std::vector<SongMachine>& machines,
                              const std::vector<bool>& done) {
    // The searches here have no bounds check: they need at least one machine that is not done, and
    // for each such machine a feeder that is not done either. OrderForRendering calls this just
    // when that holds.
    size_t start = 0;
    while (done[start]) ++start;
    std::vector<size_t> path{start};
    while (true) {
        const size_t current = path.back();
        size_t feeder = 0;
        while (done[feeder] || !Feeds(machines[feeder], current)) ++feeder;
        const auto seen = std::find(path.begin(), path.end(), feeder);
        if (seen != path.end()) {
            // The cycle begins at the repeated machine; what was walked before it merely led
            // there. Path 3, 5, 2, 4 with feeder 5 gives 5, 2, 4, reversed 4, 2, 5 and rotated 2,
            // 5, 4.
            std::vector<size_t> cycle(seen, path.end());
            std::reverse(cycle.begin(), cycle.end());  // along the signal's direction
            std::rotate(cycle.begin(), std::min_element(cycle.begin(), cycle.end()), cycle.end());
            return cycle;
        }
        path.push_back(feeder);
    }
}

// The route that makes from feed to; every output came from a route.
SourceLocation RouteLocation(const std::vector<SongMachine>& machines,
                             const std::vector<RouteTarget>& routes, size_t from, size_t to) {
    for (const RouteTarget& route : routes) {
        if (route.from == from && route.target.text == machines[to].name) {
            return route.target.where;
        }
    }
    return {1, 1};
}

[[noreturn]] void ReportCycle(const std::vector<SongMachine>& machines,
                              const std::vector<RouteTarget>& routes,
                              const std::vector<size_t>& cycle, const std::string& fileName) {
    // A long cycle is told by its ends, so that the message stays one readable line.
    constexpr size_t kShownAtEachEnd = 3;
    // Seven machines are still listed in full; of eight, the two in the middle become "(2 more)".
    const size_t leftOut =
        cycle.size() > 2 * kShownAtEachEnd + 1 ? cycle.size() - 2 * kShownAtEachEnd : 0;
    std::string text;
    for (size_t i = 0; i < cycle.size(); ++i) {
        if (leftOut > 0 && i == kShownAtEachEnd) {
            text += fmt::format("({} more) -> ", leftOut);
            // Stops on the last machine left out, as the loop's own increment then moves to the
            // first of the closing three.
            i += leftOut - 1;
            continue;
        }
        text += machines[cycle[i]].name + " -> ";
    }
    text += machines[cycle.front()].name;
    // The modulo serves an effect that feeds itself: its cycle has one entry, which is also its
    // own successor.
    const SourceLocation where =
        RouteLocation(machines, routes, cycle.front(), cycle[1 % cycle.size()]);
    throw SongError(fileName, where, "routing cycle: " + text);
}

}  // namespace

RenderOrder OrderForRendering(const std::vector<SongMachine>& machines) {
    const size_t count = machines.size();
    std::vector<int> unfinishedInputs(count, 0);
    for (const SongMachine& machine : machines) {
        for (const size_t output : machine.outputs) ++unfinishedInputs[output];
    }
    RenderOrder order;
    std::vector<bool> done(count, false);
    while (order.machines.size() < count) {
        // The scan starts again from index 0 in each round, so a machine that has just become
        // ready goes ahead of later declared ones. If effect 0 is fed by generator 1 and generator
        // 2 stands alone, the order is 1, 0, 2.
        size_t ready = count;
        for (size_t i = 0; i < count && ready == count; ++i) {
            if (!done[i] && unfinishedInputs[i] == 0) ready = i;
        }
        if (ready == count) {
            // The order stays partial here: the machines on a cycle and those fed from one are
            // missing from it.
            order.cycle = FindCycle(machines, done);
            break;
        }
        done[ready] = true;
        order.machines.push_back(ready);
        for (const size_t output : machines[ready].outputs) --unfinishedInputs[output];
    }
    return order;
}

// Routes are entered one by one, so an error leaves the earlier ones in machines.
std::vector<size_t> ConnectRoutes(std::vector<SongMachine>& machines,
                                  const std::vector<RouteTarget>& routes,
                                  const MachineIndices& indices, const std::string& fileName) {
    for (const RouteTarget& route : routes) {
        SongMachine& from = machines[route.from];
        const SourceLocation where = route.target.where;
        // The master has no index among the machines, so it is handled before the lookup and kept
        // as a flag.
        if (route.target.text == kMasterName) {
            if (from.feedsMaster) throw SongError(fileName, where, "'master' is already named");
            from.feedsMaster = true;
            continue;
        }
        const auto target = indices.find(route.target.text);
        if (target == indices.end()) {
            std::vector<std::string> names = MachineNames(machines);
            names.emplace_back(kMasterName);
            throw SongError(fileName, where,
                            fmt::format("unknown machine '{}' in routing: expected an effect or "
                                        "'master'{}",
                                        route.target.text, DidYouMean(route.target.text, names)));
        }
        if (machines[target->second].IsGenerator()) {
            throw SongError(fileName, where,
                            fmt::format("'{}' is a generator: only effects and 'master' take "
                                        "input",
                                        route.target.text));
        }
        if (Feeds(from, target->second)) {
            throw SongError(fileName, where,
                            fmt::format("'{}' is already named", route.target.text));
        }
        // An effect that names itself gets this far and is caught below as a cycle of one.
        from.outputs.push_back(target->second);
    }
    RenderOrder order = OrderForRendering(machines);
    if (!order.cycle.empty()) ReportCycle(machines, routes, order.cycle, fileName);
    return std::move(order.machines);
}

void MarkSoloPaths(const Song& song, size_t solo, std::vector<bool>& upstream,
                   std::vector<bool>& downstream) {
    const size_t count = song.machines.size();
    upstream.assign(count, false);
    downstream.assign(count, false);
    upstream[solo] = downstream[solo] = true;
    // The render order lists feeders before what they feed, so one pass each way
    // closes both sets.
    for (auto it = song.renderOrder.rbegin(); it != song.renderOrder.rend(); ++it) {
        // Going backward, the machines fed by this one have been visited already, so their marks
        // are final. With A feeding B, B feeding C and B soloed, upstream becomes A and B,
        // downstream B and C.
        for (const size_t output : song.machines[*it].outputs) {
            if (upstream[output]) upstream[*it] = true;
        }
    }
    for (const size_t machine : song.renderOrder) {
        if (!downstream[machine]) continue;
        for (const size_t output : song.machines[machine].outputs) downstream[output] = true;
    }
}

}  // namespace host
