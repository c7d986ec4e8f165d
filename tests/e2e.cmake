# End-to-end suites: the real programs run in temporary game folders with the
# stand-in compiler, natively and, for the cross-compiled .exe files of the
# windows preset, under wine. Suites whose prerequisites (wine, the Windows
# build, objdump) are missing report "skipped", except on CI (CI=true), where
# they fail.
set(E2E_DIR ${CMAKE_CURRENT_SOURCE_DIR}/e2e)
set(E2E_WINDOWS_BUILD ${PROJECT_SOURCE_DIR}/build/windows)

add_test(NAME e2e_native
         COMMAND ${Python3_EXECUTABLE} ${E2E_DIR}/run_suite.py
                 --variant native --bin-dir ${CMAKE_BINARY_DIR}
                 --windows-bin-dir ${E2E_WINDOWS_BUILD})
# Generous limits: a hung child process must end the test, not the CI run.
set_tests_properties(e2e_native PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)

add_test(NAME e2e_wine
         COMMAND ${Python3_EXECUTABLE} ${E2E_DIR}/run_suite.py
                 --variant wine --bin-dir ${E2E_WINDOWS_BUILD})
add_test(NAME windows_imports
         COMMAND ${Python3_EXECUTABLE} ${E2E_DIR}/check_imports.py
                 ${E2E_WINDOWS_BUILD})
set_tests_properties(e2e_wine windows_imports PROPERTIES SKIP_RETURN_CODE 77)
set_tests_properties(e2e_wine PROPERTIES TIMEOUT 1200)
set_tests_properties(windows_imports PROPERTIES TIMEOUT 120)
