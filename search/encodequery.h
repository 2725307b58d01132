#pragma once

#include <string>
#include <string_view>

// The query as it goes behind a service's address prefix: the UTF-8 form of the text,
// percent-encoded with capital hex digits, the space written as "+", and only these 72 characters
// passed through: 0-9 A-Z a-z ! $ ' ( ) * - . @ _. Unpaired surrogates count as U+FFFD; the first
// U+0000 ends the text. Pure; never fails.
std::u16string EncodeQuery(std::u16string_view text);
