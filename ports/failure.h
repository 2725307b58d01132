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

// What the program says when memory runs out in an event handler, under its own title. Constants:
// making a text may itself fail then.
inline constexpr char16_t OutOfMemoryMessage[] = u"メモリが足りません";
inline constexpr char16_t OutOfMemoryTitle[] = u"Tamsurin";

// The operating system's text for an error as the program's messages quote it: without trailing
// blanks and full stops (ASCII or ideographic), which the systems end their texts with.
inline std::u16string SystemErrorText(std::u16string text) {
    while (!text.empty() && (text.back() == u' ' || text.back() == u'.' || text.back() == u'\t' ||
                             text.back() == u'\r' || text.back() == u'\n' ||
                             text.back() == u'\u3002' || text.back() == u'\u3000'))
        text.pop_back();
    return text;
}
