#pragma once
// The shell port: hands addresses to the desktop's default handler for them.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class ShellPort {
public:
    virtual ~ShellPort() = default;
    // Opens each address with the handler registered for it, with a request to show it, in the
    // order given. Returns at once, without waiting for any handler; reports nothing, whatever
    // happens.
    virtual void OpenAddresses(const std::vector<std::u16string>& addresses) = 0;
    // The longest address that reaches a handler whole, in the measure of AddressLength. A longer
    // one would be cut by the system, refused, or worse.
    virtual size_t AddressCapacity() const = 0;
    // An address's length as the system counts it on its way to the handler.
    virtual size_t AddressLength(std::u16string_view address) const = 0;
};
