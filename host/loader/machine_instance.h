// Ownership of one machine made by a plug-in library.
#pragma once

#include <utility>

#include "interface/machine.h"

namespace host {

// Owns a machine and disposes of it the way the host does, through slot 0 with
// flags 1, so the library that allocated the machine also frees it.
//
// A MachineInstance must not outlive the PluginLibrary that created it: the
// machine's code and its operation table live in that library.
class MachineInstance {
public:
    MachineInstance() = default;
    explicit MachineInstance(machines::Machine* machine) : machine_(machine) {}
    MachineInstance(MachineInstance&& other) noexcept
        : machine_(std::exchange(other.machine_, nullptr)) {}
    MachineInstance& operator=(MachineInstance&& other) noexcept {
        if (this != &other) {
            Reset();
            machine_ = std::exchange(other.machine_, nullptr);
        }
        return *this;
    }
    MachineInstance(const MachineInstance&) = delete;
    MachineInstance& operator=(const MachineInstance&) = delete;
    ~MachineInstance() { Reset(); }

    machines::Machine* get() const { return machine_; }
    machines::Machine* operator->() const { return machine_; }
    explicit operator bool() const { return machine_ != nullptr; }

    // Gives up ownership; the caller now disposes of the machine.
    machines::Machine* release() { return std::exchange(machine_, nullptr); }

private:
    void Reset() {
        if (machine_) std::exchange(machine_, nullptr)->Destroy(1);
    }

    machines::Machine* machine_ = nullptr;
};

}  // namespace host
