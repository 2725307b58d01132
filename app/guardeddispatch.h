#pragma once
// The one guard around every event handler, the same in both front ends: no failure leaves a
// handler into the toolkit's event loop (Qt lets none through; a Win32 window procedure must not).
// What the user is then shown is the front end's to draw: the failure's message in the standard
// error box, or running out of memory in the program's own words.

#include <functional>
#include <string>

struct HandlerFailure {
    enum class Kind {
        None,         // the handler returned normally
        Failure,      // a Failure: Message is the user's message
        OutOfMemory,  // std::bad_alloc: said as OutOfMemoryMessage under OutOfMemoryTitle
        Other,        // any other std::exception: SystemText is its what(), in the system's
                      // narrow encoding
    };
    Kind What = Kind::None;
    std::u16string Message;
    std::string SystemText;
};

// Runs `handler`, catching what may leave it.
HandlerFailure RunGuarded(const std::function<void()>& handler);
