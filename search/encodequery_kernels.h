#pragma once
// The encoder's kernels one by one, for the tests. EncodeQuery picks one by what the processor can
// do, so on a given machine only that one ever runs; these entry points let every kernel the build
// holds be checked on any machine that can execute it. The program itself never calls them.

#include <cstddef>
#include <string_view>

enum class EncodeKernel {
    Scalar,  // one unit at a time; the whole encoder where there are no x86 vectors
    Sse2,    // x86-64 processors without SSSE3
    Ssse3,
};

// Whether this build holds the kernel and this processor can run it.
bool EncodeKernelAvailable(EncodeKernel kernel);

// The bytes past the result that the writing pass may store into (and leave as garbage): the room
// EncodeQuery allocates beyond the exact length. Nothing past that room is ever touched.
inline constexpr size_t EncodeWriteSlack = 8;

// The two passes of EncodeQuery through the chosen kernel, which must be available. The first gives
// the exact length of the encoded query and where the text ends (its first U+0000, or its size);
// the second writes the encoded query of text[0, end) at `out`, which has room for that length plus
// EncodeWriteSlack.
size_t MeasureEncodedWith(EncodeKernel kernel, std::u16string_view text, size_t& end);
void WriteEncodedWith(EncodeKernel kernel, std::u16string_view text, size_t end, char* out);
