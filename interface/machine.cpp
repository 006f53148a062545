/*
 * Gives every table slot a body, so a derived machine can leave out operations it has no use for.
 */
#include "machine.h"

#include <new>

namespace machines {

// Ends only the Machine part and leaves parameterValues allocated, so a machine that owns memory
// or members overrides this. Flags 3 frees the storage, 2 does not.
void Machine::Destroy(int32_t flags) {
    this->Machine::~Machine();
    if (flags & 1) ::operator delete(this);
}

void Machine::Reserved1() {}
void Machine::Reserved2() {}
void Machine::ParameterChanged(int32_t, int32_t) {}
void Machine::Render(float*, float*, int32_t, int32_t) {}
void Machine::StopAll() {}
void Machine::Reserved6(int32_t) {}
void Machine::Reserved7(int32_t) {}
int32_t Machine::Reserved8() { return 0; }
void Machine::ShowCommand() {}
void Machine::Reserved10(int32_t) {}
bool Machine::Reserved11(int32_t) { return false; }
void Machine::Reserved12(int32_t, int32_t, int32_t) {}
void Machine::Reserved13(int32_t) {}
bool Machine::FormatValue(char*, int32_t, int32_t) { return false; }
bool Machine::Reserved15(int32_t, int32_t, int32_t) { return false; }
void Machine::PatternRow(int32_t, int32_t, int32_t, int32_t, int32_t) {}
void Machine::Reserved17() {}

}  // namespace machines
