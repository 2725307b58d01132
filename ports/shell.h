#pragma once
// The shell port: hands addresses to the desktop's default handler for them.

#include <string>
#include <vector>

class ShellPort {
public:
    virtual ~ShellPort() = default;
    // Opens each address with the handler registered for it, with a request to show it, in the
    // order given (on Windows one ShellExecuteW "open" per address, owned by the application
    // window). Returns without waiting for any handler; reports nothing, whatever happens.
    virtual void OpenAddresses(const std::vector<std::u16string>& addresses) = 0;
};
