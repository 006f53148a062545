// The machine object as the host sees it: a table of eighteen operations that the
// host calls by position, followed by parameterValues and host. Both plug-ins derive
// from Machine and replace the operations they need; every other slot keeps the
// default, which does nothing or returns 0 or false.
//
// Unless a line says otherwise, every operation is called on the host's thread, never
// concurrently with another operation of the same machine, with values inside the
// ranges the descriptor declares.
#pragma once

#include <cstdint>

#include "host_services.h"

namespace machines {

class Machine {
public:
    // Slot 0. Called by the host once, to dispose of the machine: the object is torn
    // down and, when bit 0 of flags is set, its storage goes back to the library's own
    // allocator. This is the single table entry the host knows as the deleting
    // destructor; a C++ virtual destructor would take two slots and shift every later
    // one, so it is an ordinary virtual function.
    virtual void Destroy(int32_t flags);
    // Slots 1 and 2. Reserved by the host; accepted and ignored.
    virtual void Reserved1();
    virtual void Reserved2();
    // Slot 3. A new value for parameter index; parameterValues[index] must follow.
    virtual void ParameterChanged(int32_t index, int32_t value);
    // Slot 4. One block of sampleCount samples into the host's two channel buffers.
    // Generators add into them; effects rewrite them in place. left and right may be
    // the same buffer. Real-time: allocates nothing, locks nothing.
    virtual void Render(float* left, float* right, int32_t sampleCount, int32_t trackCount);
    // Slot 5. The host's stop: release whatever sounds.
    virtual void StopAll();
    // Slots 6 and 7. Reserved; accepted and ignored.
    virtual void Reserved6(int32_t value);
    virtual void Reserved7(int32_t value);
    // Slot 8. Reserved; returns 0.
    virtual int32_t Reserved8();
    // Slot 9. The machine's one command (labelled by PluginDescriptor::commandLabel):
    // shows a message through host, or nothing while host is still null.
    virtual void ShowCommand();
    // Slot 10. Reserved; accepted and ignored.
    virtual void Reserved10(int32_t value);
    // Slot 11. Reserved; returns false.
    virtual bool Reserved11(int32_t value);
    // Slots 12 and 13. Reserved; accepted and ignored.
    virtual void Reserved12(int32_t first, int32_t second, int32_t third);
    virtual void Reserved13(int32_t value);
    // Slot 14. Writes a NUL-terminated display text for value of parameter index into
    // the host's buffer and returns true, or returns false and leaves the buffer alone.
    virtual bool FormatValue(char* text, int32_t index, int32_t value);
    // Slot 15. Reserved; returns false.
    virtual bool Reserved15(int32_t first, int32_t second, int32_t third);
    // Slot 16. One pattern row for one track. The third argument carries nothing any
    // of our machines use.
    virtual void PatternRow(int32_t track, int32_t note, int32_t unused, int32_t command,
                            int32_t value);
    // Slot 17. Reserved; accepted and ignored.
    virtual void Reserved17();

    // One entry per parameter plus one spare entry that starts at 0 and is never read.
    // Allocated and freed by the machine itself.
    int32_t* parameterValues = nullptr;
    // Stored by the host after CreateMachine returns; the machine never writes it.
    HostServices* host = nullptr;

protected:
    Machine() = default;
    // Not virtual on purpose: Destroy is the only way a machine ends.
    ~Machine() = default;
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;
};

// Operations the host reaches through its table, in slot order.
inline constexpr int kMachineSlotCount = 18;

}  // namespace machines
