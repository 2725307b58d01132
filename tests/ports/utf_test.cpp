/*
 * Checks UTF-8 decoding and encoding against literal bytes: the lenient decoder and the encoder
 * put U+FFFD in place of malformed input, the strict decoder returns no value.
 */
#include "ports/utf.h"

#include <gtest/gtest.h>

#include "testsupport.h"

namespace {

TEST(Utf, LenientDecodingReplacesEachMaximalSubpart) {
    // A \x escape takes in every hex digit after it, so literals are split before a following "a"
    // or "b".
    const std::vector<std::pair<std::string, std::u16string>> cases = {
        {"a\x80"
         "b",
         u"a\uFFFDb"},
        {"\xE6\xA4"
         "a",
         u"\uFFFDa"},                             // truncated three-byte form: one U+FFFD
        {"\xF0\x9F\x98", u"\uFFFD"},              // truncated at the end
        {"\xC0\xAF", u"\uFFFD\uFFFD"},            // C0 is never a lead byte
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // surrogate: ED then two stray bytes
        {"\xE6\xA4\x9C", u"検"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(Utf::DecodeUtf8Lenient(bytes), text);
    EXPECT_FALSE(Utf::DecodeUtf8Strict("\xED\xA0\x80").has_value());
    // Without the explicit length the string would stop at the NUL.
    EXPECT_EQ(Utf::DecodeUtf8Strict(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
}

TEST(Utf, EncodingRepairsLoneSurrogates) {
    EXPECT_EQ(Utf::EncodeUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
    // D800 is followed by no low surrogate and DC00 preceded by no high one, so each becomes EF BF
    // BD, which is U+FFFD.
    EXPECT_EQ(Utf::EncodeUtf8(u"\xD800"
                              u"a\xDC00"),
              "\xEF\xBF\xBD"
              "a\xEF\xBF\xBD");
    EXPECT_EQ(Utf::EncodeUtf8(u"\u00E9\u691C"), "\xC3\xA9\xE6\xA4\x9C");
    EXPECT_EQ(Utf::EncodeUtf8(std::u16string(u"\0", 1)), std::string(1, '\0'));
}

}  // namespace
