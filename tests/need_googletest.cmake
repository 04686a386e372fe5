# Run as the only test when GoogleTest was not found: fails, saying why.
message(FATAL_ERROR "GoogleTest is needed to build the tests: install it (Debian: libgtest-dev) "
                    "or set KESTREN_GTEST_SOURCE to its sources, and configure again.")
