/*
 * Turns a display name into a port symbol in one pass over its characters.
 */
#include "port_layout.h"

namespace machine_lv2 {

std::string PortSymbol(const char* name) {
    std::string symbol;
    bool gap = false;
    for (const char* c = name; *c; ++c) {
        const char ch = *c;
        const bool letter = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
        const bool digit = ch >= '0' && ch <= '9';
        if (!letter && !digit) {
            gap = true;
            continue;
        }
        // Writing the underscore only when another kept character arrives drops gaps at both ends
        // and merges the two characters ". " of "Arp. BPM" into one.
        if (gap && !symbol.empty()) symbol += '_';
        gap = false;
        symbol += letter && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
    }
    // A symbol must not begin with a digit.
    if (symbol.empty() || (symbol[0] >= '0' && symbol[0] <= '9')) symbol = "p_" + symbol;
    return symbol;
}

}  // namespace machine_lv2
