/*
 * Prints a machine's message to the stream, taking null texts as empty, and keeps copies for later
 * queries.
 */
#include "host/loader/console_host_services.h"

namespace host {

int32_t ConsoleHostServices::ShowMessage(const char* text, const char* caption, int32_t) {
    lastCaption_ = caption ? caption : "";
    lastText_ = text ? text : "";
    ++messageCount_;
    out_ << lastCaption_ << '\n' << lastText_ << '\n';
    out_.flush();
    return 0;
}

}  // namespace host
