# The Win32 front end's own tests: the window, its controls, start-up and close, the clipboard and
# shell ports, run under Wine on an X server of their own (the window needs a display).
add_executable(tamsurin_ui_tests
    ${CMAKE_CURRENT_LIST_DIR}/ui_window_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ui_controls_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ui_lifecycle_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ui_session_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shell_test.cpp
    ${PROJECT_SOURCE_DIR}/tests/testmain.cpp
    # The program's own resources: the same manifest (common controls 6, per-monitor DPI) and icon.
    ${PROJECT_SOURCE_DIR}/ui/win32/tamsurin.rc)
target_link_libraries(tamsurin_ui_tests PRIVATE tamsurin_win32 gtest oleacc oleaut32)
target_include_directories(tamsurin_ui_tests PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests
                                                     ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/ui/win32)
# The resource test reads the linked program itself.
target_compile_definitions(tamsurin_ui_tests PRIVATE "TAMSURIN_EXE=L\"Z:$<TARGET_FILE:tamsurin>\""
                                                  TAMSURIN_TEST_ASSETS="${PROJECT_SOURCE_DIR}/tests/assets")
add_dependencies(tamsurin_ui_tests tamsurin)
tamsurin_warnings(tamsurin_ui_tests)

# One test entry for the whole program: a single X server for all of its cases.
add_test(NAME win32_ui
         COMMAND bash ${PROJECT_SOURCE_DIR}/tests/e2e-wine/with-display.sh
                 ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:tamsurin_ui_tests> --gtest_brief=0)
set_tests_properties(win32_ui PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)

# Helpers of the end-to-end test (scripts/test-windows-e2e.sh): a handler that records the addresses
# the shell hands over, and a program that holds the clipboard open while the program starts.
# The recorder is the Windows stub browser, which the package tests use too.
set(tamsurin_e2e_recorder_source ${PROJECT_SOURCE_DIR}/scripts/lib/stub-browser.c)
set(tamsurin_e2e_clipholder_source ${PROJECT_SOURCE_DIR}/tests/e2e-wine/clipholder.c)
foreach(helper recorder clipholder)
    add_executable(tamsurin_e2e_${helper} ${tamsurin_e2e_${helper}_source})
    target_link_options(tamsurin_e2e_${helper} PRIVATE -municode)
    tamsurin_warnings(tamsurin_e2e_${helper})
    set_target_properties(tamsurin_e2e_${helper} PROPERTIES OUTPUT_NAME ${helper}
                          RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/e2e-wine)
endforeach()
# The recorder stands in for a browser, a windows-subsystem program. As a console program, each
# launch from the window got a console window of its own from Wine, mapped after the address was
# already recorded; one that came late took the focus, and the test's next keys went to it.
target_link_options(tamsurin_e2e_recorder PRIVATE -mwindows)
