// The host's own object, handed to every machine through Machine::host. Only its
// first operation is ever called by a machine; whatever else the host keeps in its
// table lies beyond it.
#pragma once

#include <cstdint>

namespace machines {

class HostServices {
public:
    // Called by a machine from ShowCommand, on the host's calling thread. The texts
    // live only for the duration of the call; machines always pass flags 0.
    virtual int32_t ShowMessage(const char* text, const char* caption, int32_t flags) = 0;

protected:
    ~HostServices() = default;  // the host owns and ends its object; machines never do
};

}  // namespace machines
