# Warnings are errors in the project's own code (not in third-party sources), C++ and C alike: the
# benches and the small C helpers of the tests are held to the same rules as the program. A target's
# resource script (.rc) goes through the same options, and the resource compiler knows none of them,
# hence the language guard.
set(TAMSURIN_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -Werror)

function(tamsurin_warnings target)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX,C>:${TAMSURIN_WARNINGS}>)
endfunction()
