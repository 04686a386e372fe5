# 32-bit build on a 64-bit x86 Linux host, with the multilib compilers
# (Debian: g++-multilib):
#
#   cmake -S . -B build-m32 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-m32.cmake \
#         -DKESTREN_GTEST_SOURCE=/usr/src/googletest
#   cmake --build build-m32 -j && ctest --test-dir build-m32
#
# The programs run on the host, so the tests run as usual. GoogleTest is
# built from its sources: the packaged library is 64-bit.
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -m32)
