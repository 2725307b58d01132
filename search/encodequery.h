#pragma once

#include <string>
#include <string_view>

// The query as it goes behind a service's address prefix: the UTF-8 form of the text,
// percent-encoded with capital hex digits, the space written as "+", and only these 72 characters
// passed through: 0-9 A-Z a-z ! $ ' ( ) * - . @ _. Unpaired surrogates count as U+FFFD; the first
// U+0000 ends the text. Pure; never fails.
//
// The result is ASCII only, so it is kept in 8-bit units: a query can be nine times the size of
// its text, and half the memory is half the time.
std::string EncodeQuery(std::u16string_view text);

// The length of the longest beginning of an encoded query that is at most `room` long and ends
// between two whole characters: never inside a %XX, never between the UTF-8 bytes of one character.
size_t WholeCharactersWithin(std::string_view encoded, size_t room);
