/*
 * Builds the records of calls made on a machine and turns them into text for a failing check's
 * report. Each factory packs its arguments into the int32 slots of args, and DescribeCall and the
 * accessors in the header read them back by position. A factory, its accessors and its case in
 * DescribeCall therefore have to change together. Nothing here calls a machine or keeps state.
 */
#include "host/validate/call.h"

#include <fmt/format.h>

namespace host::validate {

// Slots of args not named in the braces become 0. Only Create and Destroy take a machine number;
// the other factories leave it 0, so such a call for another machine needs the field set
// afterwards.
Call Call::Create(uint16_t machine) { return {CallKind::kCreate, machine, {}}; }
Call Call::Destroy(int32_t flags, uint16_t machine) {
    return {CallKind::kDestroy, machine, {flags}};
}
Call Call::ParameterChanged(int32_t index, int32_t value) {
    return {CallKind::kParameterChanged, 0, {index, value}};
}
Call Call::Render(int32_t sampleCount, int32_t trackCount, RenderInput input, int32_t inputSeed,
                  bool sameBuffer) {
    return {CallKind::kRender,
            0,
            {sampleCount, trackCount, static_cast<int32_t>(input), inputSeed, sameBuffer ? 1 : 0}};
}
Call Call::StopAll() { return {CallKind::kStopAll, 0, {}}; }
// The slots do not follow the parameter order: unused goes between note and command. PatternRow(3,
// 60, 14, 8) is stored as {3, 60, 0, 14, 8}, so the command is args[3] and the value args[4].
Call Call::PatternRow(int32_t track, int32_t note, int32_t command, int32_t value, int32_t unused) {
    return {CallKind::kPatternRow, 0, {track, note, unused, command, value}};
}
Call Call::FormatValue(int32_t index, int32_t value) {
    return {CallKind::kFormatValue, 0, {index, value}};
}
Call Call::ShowCommand() { return {CallKind::kShowCommand, 0, {}}; }
Call Call::Reserved(int32_t slot, int32_t first, int32_t second, int32_t third) {
    return {CallKind::kReserved, 0, {slot, first, second, third}};
}

const char* CallKindName(CallKind kind) {
    // Indexed by the enumerator's value, so the names must stand in the order of CallKind.
    static constexpr const char* kNames[] = {"CreateMachine", "Destroy",     "ParameterChanged",
                                             "Render",        "StopAll",     "PatternRow",
                                             "FormatValue",   "ShowCommand", "a reserved slot"};
    return kNames[static_cast<size_t>(kind)];
}

namespace {

std::string ParameterName(int32_t index, const machines::PluginDescriptor* descriptor) {
    // Out-of-range calls are described too, so an index outside the table gives an empty text and
    // the report shows the bare number.
    if (descriptor == nullptr || index < 0 || index >= descriptor->parameterCount) return {};
    const machines::ParameterDescriptor* parameter = descriptor->parameters[index];
    if (parameter == nullptr || parameter->name == nullptr) return {};
    return fmt::format(" \"{}\"", parameter->name);
}

std::string DescribeInput(const Call& call) {
    switch (call.Input()) {
        case RenderInput::kZero: return "input zero";
        case RenderInput::kNoise: return fmt::format("input noise {}", call.InputSeed());
        case RenderInput::kMonoNoise: return fmt::format("input mono noise {}", call.InputSeed());
        case RenderInput::kSteady: return fmt::format("input steady {}", kSteadyInput);
    }
    // Reached when args[2] holds a number that is no RenderInput, since the cast in Input() checks
    // nothing.
    return "input ?";
}

}  // namespace

std::string DescribeCall(const Call& call, const machines::PluginDescriptor* descriptor) {
    const int32_t* a = call.args;
    std::string text = fmt::format("m{} ", call.machine);
    switch (call.kind) {
        case CallKind::kCreate: text += "CreateMachine()"; break;
        case CallKind::kDestroy: text += fmt::format("Destroy({})", a[0]); break;
        case CallKind::kParameterChanged:
            text += fmt::format("ParameterChanged({}{}, {})", a[0], ParameterName(a[0], descriptor),
                                a[1]);
            break;
        case CallKind::kRender:
            text += fmt::format("Render({} samples, {} tracks, {}{})", call.SampleCount(),
                                call.TrackCount(), DescribeInput(call),
                                call.SameBuffer() ? ", one buffer for both channels" : "");
            break;
        case CallKind::kStopAll: text += "StopAll()"; break;
        case CallKind::kPatternRow:
            // The cast makes a negative command print as its bit pattern: -1 becomes 0xFFFFFFFF,
            // 14 becomes 0x0E.
            text += fmt::format("PatternRow(track {}, note {}, {}, command 0x{:02X}, value {})",
                                a[0], a[1], a[2], static_cast<uint32_t>(a[3]), a[4]);
            break;
        case CallKind::kFormatValue:
            text += fmt::format("FormatValue(text, {}{}, {})", a[0],
                                ParameterName(a[0], descriptor), a[1]);
            break;
        case CallKind::kShowCommand: text += "ShowCommand()"; break;
        case CallKind::kReserved:
            text += fmt::format("slot {}({}, {}, {})", a[0], a[1], a[2], a[3]);
            break;
    }
    return text;
}

}  // namespace host::validate
