#pragma once
// The shell port: hands addresses to the desktop's default handler for them.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class ShellPort {
  public:
    virtual ~ShellPort() = default;
    // Opens each address, prefix followed by `query`, with the handler registered for it, with a
    // request to show it, in the order of the prefixes. `query` is ASCII (an encoded query) and
    // shared by all of them: each address is made only when it is handed over, so a long query
    // behind many services is held once, not once per service. Returns at once, without waiting for
    // any handler; reports nothing, whatever happens.
    virtual void OpenAddresses(const std::vector<std::u16string>& prefixes,
                               std::string_view query) = 0;
    // The longest address that reaches a handler whole, in the measure of AddressLength. A longer
    // one would be cut by the system, refused, or worse.
    virtual size_t AddressCapacity() const = 0;
    // An address's length as the system counts it on its way to the handler.
    virtual size_t AddressLength(std::u16string_view address) const = 0;
};
