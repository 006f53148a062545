// Compile-time proof that the records and the machine object have the binary layout the
// 32-bit Windows host reads: every check here fails the build instead of failing inside
// the host. Included by code built for that platform (the plug-ins' loader entry point and
// the Windows test runner); elsewhere it checks nothing.
#pragma once

#if defined(_WIN32) && defined(__i386__)

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "host_services.h"
#include "machine.h"
#include "plugin_descriptor.h"

namespace machines::abi {

static_assert(sizeof(void*) == 4 && sizeof(int32_t) == 4 && sizeof(bool) == 1);

// The host reads both records field by field: 4-byte fields in order, no gaps.
static_assert(sizeof(ParameterDescriptor) == 24);
static_assert(offsetof(ParameterDescriptor, name) == 0);
static_assert(offsetof(ParameterDescriptor, description) == 4);
static_assert(offsetof(ParameterDescriptor, minValue) == 8);
static_assert(offsetof(ParameterDescriptor, maxValue) == 12);
static_assert(offsetof(ParameterDescriptor, flags) == 16);
static_assert(offsetof(ParameterDescriptor, defaultValue) == 20);

static_assert(sizeof(PluginDescriptor) == 36);
static_assert(offsetof(PluginDescriptor, version) == 0);
static_assert(offsetof(PluginDescriptor, kind) == 4);
static_assert(offsetof(PluginDescriptor, parameterCount) == 8);
static_assert(offsetof(PluginDescriptor, parameters) == 12);
static_assert(offsetof(PluginDescriptor, name) == 16);
static_assert(offsetof(PluginDescriptor, shortName) == 20);
static_assert(offsetof(PluginDescriptor, author) == 24);
static_assert(offsetof(PluginDescriptor, commandLabel) == 28);
static_assert(offsetof(PluginDescriptor, layoutHint) == 32);

// The machine: the table pointer at 0, then parameterValues at 4 and host at 8. Machine
// is not a standard-layout class (it has a table), so offsetof is the compiler's
// extension here; the host makes the same assumption about the object.
static_assert(std::is_polymorphic_v<Machine> && std::is_polymorphic_v<HostServices>);
static_assert(sizeof(Machine) == 12);
static_assert(sizeof(HostServices) == 4);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(Machine, parameterValues) == 4);
static_assert(offsetof(Machine, host) == 8);
#pragma GCC diagnostic pop

// Calling convention. The host calls every operation through the table as a member
// function of the platform's own compiler: `this` in ECX, the arguments on the stack,
// removed by the callee. A machine whose operations used the C convention instead would
// leave the host's stack off by the size of the arguments after every call, and read
// `this` from the wrong place. MinGW's i686 g++ gives member functions that convention by
// default; these checks fail should a declaration or a compiler option ever change it.
// (g++ warns, wrongly, that the attribute has no effect on a member-pointer type: it does,
// the type without it differs.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
#define MACHINES_THISCALL __attribute__((__thiscall__))
static_assert(kMachineSlotCount == 18);
static_assert(
    std::is_same_v<decltype(&Machine::Destroy), void (MACHINES_THISCALL Machine::*)(int32_t)>);
static_assert(std::is_same_v<decltype(&Machine::Reserved1), void (MACHINES_THISCALL Machine::*)()>);
static_assert(std::is_same_v<decltype(&Machine::Reserved2), void (MACHINES_THISCALL Machine::*)()>);
static_assert(std::is_same_v<decltype(&Machine::ParameterChanged),
                             void (MACHINES_THISCALL Machine::*)(int32_t, int32_t)>);
static_assert(std::is_same_v<decltype(&Machine::Render), void (MACHINES_THISCALL Machine::*)(
                                                             float*, float*, int32_t, int32_t)>);
static_assert(std::is_same_v<decltype(&Machine::StopAll), void (MACHINES_THISCALL Machine::*)()>);
static_assert(
    std::is_same_v<decltype(&Machine::Reserved6), void (MACHINES_THISCALL Machine::*)(int32_t)>);
static_assert(
    std::is_same_v<decltype(&Machine::Reserved7), void (MACHINES_THISCALL Machine::*)(int32_t)>);
static_assert(
    std::is_same_v<decltype(&Machine::Reserved8), int32_t (MACHINES_THISCALL Machine::*)()>);
static_assert(
    std::is_same_v<decltype(&Machine::ShowCommand), void (MACHINES_THISCALL Machine::*)()>);
static_assert(
    std::is_same_v<decltype(&Machine::Reserved10), void (MACHINES_THISCALL Machine::*)(int32_t)>);
static_assert(
    std::is_same_v<decltype(&Machine::Reserved11), bool (MACHINES_THISCALL Machine::*)(int32_t)>);
static_assert(std::is_same_v<decltype(&Machine::Reserved12),
                             void (MACHINES_THISCALL Machine::*)(int32_t, int32_t, int32_t)>);
static_assert(
    std::is_same_v<decltype(&Machine::Reserved13), void (MACHINES_THISCALL Machine::*)(int32_t)>);
static_assert(std::is_same_v<decltype(&Machine::FormatValue),
                             bool (MACHINES_THISCALL Machine::*)(char*, int32_t, int32_t)>);
static_assert(std::is_same_v<decltype(&Machine::Reserved15),
                             bool (MACHINES_THISCALL Machine::*)(int32_t, int32_t, int32_t)>);
static_assert(std::is_same_v<decltype(&Machine::PatternRow),
                             void (MACHINES_THISCALL Machine::*)(int32_t, int32_t, int32_t, int32_t,
                                                                 int32_t)>);
static_assert(
    std::is_same_v<decltype(&Machine::Reserved17), void (MACHINES_THISCALL Machine::*)()>);
static_assert(
    std::is_same_v<decltype(&HostServices::ShowMessage),
                   int32_t (MACHINES_THISCALL HostServices::*)(const char*, const char*, int32_t)>);
// The same check must be able to fail: the C convention is a different type.
static_assert(
    !std::is_same_v<decltype(&Machine::Reserved1), void (__attribute__((__cdecl__)) Machine::*)()>);
#undef MACHINES_THISCALL
#pragma GCC diagnostic pop

}  // namespace machines::abi

#endif
