// Calls a machine's operations the way the host does: by their position in the table
// at the start of the object, with the platform's member-function convention, and
// without the C++ declarations' help. A table in the wrong order, or an operation with
// the wrong convention or arguments, shows up here as a wrong result or a crash.
#pragma once

#include <cstdint>
#include <cstring>

#include "interface/machine.h"

namespace table_calls {

#if defined(_WIN32) && defined(__i386__)
// `this` in ECX, arguments on the stack and removed by the callee: what the 32-bit
// Windows host's compiler emits for a member function.
#define TABLE_CALL __attribute__((__thiscall__))
#else
// Elsewhere `this` travels as the first ordinary argument.
#define TABLE_CALL
#endif

// Slot numbers of the eighteen operations, as the host counts them.
enum Slot : int {
    kDestroy = 0,
    kReserved1 = 1,
    kReserved2 = 2,
    kParameterChanged = 3,
    kRender = 4,
    kStopAll = 5,
    kReserved6 = 6,
    kReserved7 = 7,
    kReserved8 = 8,
    kShowCommand = 9,
    kReserved10 = 10,
    kReserved11 = 11,
    kReserved12 = 12,
    kReserved13 = 13,
    kFormatValue = 14,
    kReserved15 = 15,
    kPatternRow = 16,
    kReserved17 = 17,
};

// Calls slot `slot` of machine's table with the given arguments.
// (g++ notes that the convention is meant for member functions; on a plain function
// whose first argument is the object it does just what the host's compiler does.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
template <typename Result, typename... Arguments>
Result Call(machines::Machine* machine, int slot, Arguments... arguments) {
    using Operation = Result(TABLE_CALL*)(machines::Machine*, Arguments...);
    void* const* table = nullptr;
    std::memcpy(&table, machine, sizeof table);  // the table pointer is the object's first field
    return reinterpret_cast<Operation>(table[slot])(machine, arguments...);
}
#pragma GCC diagnostic pop

// Table position that the compiler gives a virtual member function, in slots: how the
// C++ declarations number the operations, to be held against the host's numbering.
// Both platforms' compilers encode a pointer to a virtual member function as one plus
// the byte offset of its entry in the table.
template <typename MemberFunction>
int DeclaredSlot(MemberFunction function) {
    static_assert(sizeof(MemberFunction) == 2 * sizeof(std::intptr_t));
    std::intptr_t encoded[2];
    std::memcpy(encoded, &function, sizeof encoded);
    if ((encoded[0] & 1) == 0) return -1;  // not virtual
    return static_cast<int>((encoded[0] - 1) / static_cast<std::intptr_t>(sizeof(void*)));
}

#undef TABLE_CALL

}  // namespace table_calls
