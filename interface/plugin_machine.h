// How a plug-in's machine begins and ends, written once for every plug-in: Derived (the
// machine class, final, with a private constructor and destructor and this template as
// its friend) gets storage of its own from the library's allocator and its
// parameterValues at the defaults; its Destroy gives both back.
#pragma once

#include <cstdint>
#include <new>

#include "machine.h"
#include "parameter_values.h"
#include "plugin_descriptor.h"

namespace machines {

template <typename Derived>
class PluginMachine : public Machine {
public:
    // Slot 0: frees parameterValues, ends the machine and, with bit 0 of flags, returns
    // its storage.
    void Destroy(int32_t flags) override {
        delete[] parameterValues;
        parameterValues = nullptr;
        Derived* self = static_cast<Derived*>(this);
        self->~Derived();
        if (flags & 1) ::operator delete(self);
    }

protected:
    PluginMachine() = default;
    ~PluginMachine() = default;

    // A new machine with every parameter at the descriptor's default and host null, or
    // null when memory for either is short.
    static Derived* New(const PluginDescriptor& descriptor) {
        void* storage = ::operator new(sizeof(Derived), std::nothrow);
        if (!storage) return nullptr;
        Derived* machine = new (storage) Derived();
        machine->parameterValues = NewParameterValues(descriptor);
        if (!machine->parameterValues) {
            machine->~Derived();
            ::operator delete(storage);
            return nullptr;
        }
        return machine;
    }
};

}  // namespace machines
