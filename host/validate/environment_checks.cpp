// What a machine leaves to the host besides its output: the calling thread's
// floating-point control, which the host's own arithmetic and every other machine on the
// thread go on using, and the host's services, which only the command may call.
#include "host/validate/call_sequence.h"
#include "host/validate/checks.h"

namespace host::validate {
namespace {

// Every kind of call a host makes, in an ordinary order: a random song with parameter
// changes, rows and stops, then the texts, the command and the reserved slots.
std::vector<Call> EveryKindOfCall(const CheckContext& context, Random& random) {
    CallSequenceShape shape;
    shape.blocks = context.Scaled(20);
    shape.input = HostInput(context);
    std::vector<Call> calls = RandomCallSequence(context.descriptor, shape, random);
    for (int32_t i = 0; i < context.descriptor.parameterCount; ++i) {
        const machines::ParameterDescriptor& p = *context.descriptor.parameters[i];
        calls.push_back(Call::FormatValue(i, p.defaultValue));
        calls.push_back(Call::FormatValue(i, p.maxValue));
    }
    calls.push_back(Call::ShowCommand());
    for (const int32_t slot : {1, 2, 6, 7, 8, 10, 11, 12, 13, 15, 17}) {
        calls.push_back(Call::Reserved(slot, random.AnyInt32(), random.AnyInt32()));
    }
    calls.push_back(Call::Render(256, kHostTracks, shape.input));
    return calls;
}

}  // namespace

std::string CheckFloatingPointControl(CheckContext& context) {
    Random random(context.seed);
    const std::vector<Call> calls = EveryKindOfCall(context, random);
    DrivenMachine m(context.target, context.log);
    const auto requireKept = [&] {
        if (const auto& change = m.FloatingPointChanged()) {
            throw CheckFailure{fmt::format(
                "{} left {} in the calling thread's floating-point control; a machine must "
                "restore what it changes before it returns",
                CallKindName(change->kind), change->what)};
        }
    };
    requireKept();
    RequireCreated(m);
    for (const Call& call : calls) {
        m.Play(call);
        requireKept();
    }
    m.Play(Call::Destroy(1));
    requireKept();
    return fmt::format(
        "{} calls of every kind, CreateMachine and Destroy included, return with the rounding "
        "mode, flush-to-zero, denormals-are-zero and exception masks they were called with",
        calls.size() + 2);
}

std::string CheckHostCalls(CheckContext& context) {
    Random random(context.seed);
    const std::vector<Call> calls = EveryKindOfCall(context, random);
    RecordingHost host;
    DrivenMachine m(context.target, context.log, 0, &host);
    RequireCreated(m);
    for (const Call& call : calls) {
        m.Play(call);
        if (const auto& kind = m.HostFieldChanged()) {
            throw CheckFailure{
                fmt::format("{} changed the machine's host field; only the host stores it",
                            CallKindName(*kind))};
        }
        for (const CallKind kind :
             {CallKind::kRender, CallKind::kPatternRow, CallKind::kParameterChanged,
              CallKind::kStopAll, CallKind::kFormatValue, CallKind::kReserved}) {
            Require(m.Messages(kind) == 0,
                    "{} called the host's ShowMessage (\"{}\"); only ShowCommand may, and never "
                    "the audio path",
                    CallKindName(kind), host.text);
        }
    }
    return fmt::format(
        "{} calls with a host: ShowMessage only from ShowCommand ({} time{}), the host field "
        "left as the host stored it",
        calls.size(), m.Messages(CallKind::kShowCommand),
        m.Messages(CallKind::kShowCommand) == 1 ? "" : "s");
}

}  // namespace host::validate
