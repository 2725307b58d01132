# Warnings are errors in the project's own code (not in third-party sources), C++ and C alike: the
# benches and the small C helpers of the tests are held to the same rules as the program. A target's
# resource script (.rc) goes through the same options, and the resource compiler knows none of them,
# hence the language guard.
set(TAMSURIN_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -Werror)
# GCC 12 at -O3 (the release and bench builds) reports a std::string assigned a literal as an
# overlapping memcpy of 2^63 bytes (GCC bug 105651, fixed in 13); no code of ours can avoid it.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    list(APPEND TAMSURIN_WARNINGS -Wno-restrict)
endif()

function(tamsurin_warnings target)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX,C>:${TAMSURIN_WARNINGS}>)
endfunction()
