# The Windows front end: the toolkit in plain Win32 (window, controls, clipboard, shell) as a library
# that the program and its tests link, and the program itself. Included from this directory's
# CMakeLists.txt, after tamsurin_os.
enable_language(RC)

add_library(tamsurin_win32 STATIC
    ${CMAKE_CURRENT_LIST_DIR}/application.cpp
    ${CMAKE_CURRENT_LIST_DIR}/controls.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dpi.cpp
    ${CMAKE_CURRENT_LIST_DIR}/window.cpp
    ${CMAKE_CURRENT_LIST_DIR}/clipboard.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shell.cpp
    ${CMAKE_CURRENT_LIST_DIR}/toolkit.cpp
    ${CMAKE_CURRENT_LIST_DIR}/trace.cpp)
# shell32 is loaded at the first search, not imported (it costs start-up time).
target_link_libraries(tamsurin_win32 PUBLIC tamsurin_core tamsurin_os user32 gdi32 comctl32 ole32)
tamsurin_warnings(tamsurin_win32)
# The start-up benchmark's build: marks of where a start's time goes, on the standard error stream.
option(TAMSURIN_STARTUP_TRACE "Trace the Windows program's start-up (benchmark builds only)" OFF)
if(TAMSURIN_STARTUP_TRACE)
    target_compile_definitions(tamsurin_win32 PUBLIC TAMSURIN_STARTUP_TRACE)
endif()

add_executable(tamsurin WIN32
    ${PROJECT_SOURCE_DIR}/app/main_win32.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tamsurin.rc)
target_link_libraries(tamsurin PRIVATE tamsurin_win32)
# One static .exe that imports only system DLLs; the Unicode entry point wWinMain; aware of Remote
# Desktop sessions (no compatibility shims for the terminal server).
target_link_options(tamsurin PRIVATE -static -municode -mwindows -s -Wl,--tsaware)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/tamsurin.rc PROPERTIES
    OBJECT_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/tamsurin.manifest;${CMAKE_CURRENT_LIST_DIR}/resource.h;${PROJECT_SOURCE_DIR}/assets/icon/tamsurin.ico")
target_include_directories(tamsurin PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_LIST_DIR})
# (not tamsurin_warnings: its flags would reach the resource compiler too)
target_compile_options(tamsurin PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wconversion -Werror>)
# The program is found beside its list file: put it at the top of the build directory.
set_target_properties(tamsurin PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
