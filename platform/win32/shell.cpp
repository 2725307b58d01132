#include "platform/win32/shell.h"

#include <shellapi.h>

#include "platform/win32/native.h"

namespace Win32 {

void Shell::OpenAddresses(const std::vector<std::u16string>& addresses) {
    for (const std::u16string& address : addresses) {
        const std::wstring file = Wide(address);
        // The result is not looked at: what the shell shows for an address it cannot open is its own.
        Execute(Owner, L"open", file.c_str(), nullptr, nullptr, SW_SHOW);
    }
}

}  // namespace Win32
