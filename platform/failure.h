#pragma once
// The one kind of failure that leaves an event handler: an exception carrying the text that the
// toolkit's standard error box shows. Front ends catch it at their event dispatch.

#include <stdexcept>
#include <string>

class Failure : public std::runtime_error {
public:
    explicit Failure(std::u16string message)
        : std::runtime_error("Tamsurin failure"), Message(std::move(message)) {}
    std::u16string Message;  // UTF-16, shown as it stands
};
