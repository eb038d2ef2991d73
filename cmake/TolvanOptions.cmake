set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE Debug CACHE STRING "Build type" FORCE)
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

add_compile_options(-Wall -Wextra)

# lld links the large instrumented test and fuzz executables several times faster than the GNU
# linker, and CI links about two hundred of them on every run.
find_program(TOLVAN_LLD ld.lld)
if(TOLVAN_LLD)
    add_link_options(-fuse-ld=lld)
endif()

# Objects name their sources relative to the repository (debug information, __FILE__), so they
# are the same bytes whichever folder the tree was cloned into and ccache can share them.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=)

# The instrumented trees (CI builds them on every run) carry line tables only: enough for the
# sanitizers' stack traces, and far cheaper to compile and link than full debug information.
if(TOLVAN_SANITIZE OR TOLVAN_TSAN)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        set(CMAKE_C_FLAGS_DEBUG "-gline-tables-only")
        set(CMAKE_CXX_FLAGS_DEBUG "-gline-tables-only")
    else()
        set(CMAKE_C_FLAGS_DEBUG "-g1")
        set(CMAKE_CXX_FLAGS_DEBUG "-g1")
    endif()
endif()

# Each module's sources compile in batches (one translation unit per batch), so the shared headers
# (the standard library, GoogleTest, fmt, simdjson) are parsed once per batch instead of per file.
# Batches of 24 rather than 12: two batches of the app's tests took 75 s of processor time, the
# same sources in one 56 s (the daemon's tests 60 s and 49 s), and CI builds three trees cold on
# two cores; a change to one source recompiles a batch that much larger.
option(TOLVAN_UNITY "Compile each target's sources in batches" ON)
if(TOLVAN_UNITY)
    set(CMAKE_UNITY_BUILD ON)
    set(CMAKE_UNITY_BUILD_BATCH_SIZE 24)
endif()

if(TOLVAN_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

if(TOLVAN_TSAN)
    if(TOLVAN_SANITIZE)
        message(FATAL_ERROR "ThreadSanitizer cannot be combined with AddressSanitizer")
    endif()
    # Unoptimised: the lane's tests wait on processes, sockets and timers far more than they
    # compute, so they run about as fast as at -O1, and clang compiles the instrumented tree at -O0
    # in little more than half the time. The frame pointers keep stacks whole.
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()

if(TOLVAN_FUZZ)
    # The fuzz targets and every library they link carry the fuzzer's coverage hooks (added per
    # target by tolvan_fuzz_coverage(), once all targets exist); the targets add the fuzzer main.
    # With TOLVAN_SANITIZE the same tree also builds the tests, so CI compiles the libraries once.
    # The tests and the programs no fuzz target links go without the hooks: they would only make
    # those objects a third slower to compile.
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
