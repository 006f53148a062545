// The host's services for a console: a machine's message is printed instead of
// being shown in a box.
#pragma once

#include <iostream>
#include <ostream>
#include <string>

#include "interface/host_services.h"

namespace host {

class ConsoleHostServices final : public machines::HostServices {
public:
    explicit ConsoleHostServices(std::ostream& out = std::cout) : out_(out) {}

    // Prints the caption on a line of its own, then the text. Both texts are copied
    // before the call returns, since the machine's buffers live only for the call.
    int32_t ShowMessage(const char* text, const char* caption, int32_t flags) override;

    const std::string& LastCaption() const { return lastCaption_; }
    const std::string& LastText() const { return lastText_; }
    int MessageCount() const { return messageCount_; }

private:
    std::ostream& out_;
    std::string lastCaption_;
    std::string lastText_;
    int messageCount_ = 0;
};

}  // namespace host
