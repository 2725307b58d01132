# The project's own code (not third-party sources) is held to these warnings, C++ and C alike: the
# benches and the small C helpers of the tests too. A target's resource script (.rc) goes through
# the same options, and the resource compiler knows none of them, hence the language guard.
#
# Warnings are errors only where the project asks for it (its own test scripts and presets turn
# TAMSURIN_WERROR on): a distribution's build with a newer compiler, or on another architecture,
# must not fail on a warning that no one here has seen.
option(TAMSURIN_WERROR "Treat the project's warnings as errors" OFF)
set(TAMSURIN_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
if(TAMSURIN_WERROR)
    list(APPEND TAMSURIN_WARNINGS -Werror)
endif()

function(tamsurin_warnings target)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX,C>:${TAMSURIN_WARNINGS}>)
endfunction()
