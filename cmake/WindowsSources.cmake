# The 32-bit Windows build compiles GoogleTest and Duktape from the sources Debian ships
# (packages googletest and duktape-dev): neither is packaged for mingw.
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

enable_language(C)
set(DUKTAPE_SOURCE_DIR /usr/share/duktape)
add_library(duktape STATIC ${DUKTAPE_SOURCE_DIR}/duktape.c)
target_include_directories(duktape SYSTEM PUBLIC ${DUKTAPE_SOURCE_DIR})
# The engine's own code is not ours to warn about.
target_compile_options(duktape PRIVATE -w)
