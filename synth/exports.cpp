/*
 * Forwards the plugin's C++ entry points to the synth's shared descriptor and machine factory.
 */
#include "interface/plugin_exports.h"
#include "synth_machine.h"
#include "synth_parameters.h"

const machines::PluginDescriptor* GetInfo() { return &velvane::SynthDescriptor(); }

machines::Machine* CreateMachine() { return velvane::SynthMachine::Create(); }
