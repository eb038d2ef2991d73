# tolvan_module(NAME <target> [LIBS ...])
# A library made of every .cpp file in the calling folder (and its subfolders named in DIRS).
function(tolvan_module)
    cmake_parse_arguments(ARG "" "NAME" "LIBS;DIRS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    foreach(dir IN LISTS ARG_DIRS)
        file(GLOB more CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
        list(APPEND sources ${more})
    endforeach()
    add_library(${ARG_NAME} STATIC ${sources})
    target_include_directories(${ARG_NAME} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${ARG_NAME} PUBLIC ${ARG_LIBS})
endfunction()

# tolvan_paths(<target> NAME path [NAME path ...])
# Gives the target's sources each NAME as an expression (a `const char*`) naming a path of this
# build: a program the tests start, a folder of fixtures. The paths are read at run time from a
# file beside the executable rather than compiled in, so every object is the same whichever folder
# the tree was cloned into, and ccache shares them between clones.
function(tolvan_paths target)
    set(args ${ARGN})
    while(args)
        list(POP_FRONT args name value)
        set_property(TARGET ${target} APPEND PROPERTY TOLVAN_PATH_ENTRIES "${name}\t${value}")
        target_compile_definitions(${target} PRIVATE "${name}=tolvanPath(\"${name}\")")
    endwhile()
    get_property(generated TARGET ${target} PROPERTY TOLVAN_PATHS_FILE SET)
    if(generated)
        return()
    endif()
    # The paths live in a text file beside the executable, written once per target from every
    # call's entries (read when the build files are written), and tests/TolvanPaths.cpp reads it at
    # run time: no object carries this folder's paths, so a clone elsewhere reuses every one.
    set_property(TARGET ${target} PROPERTY TOLVAN_PATHS_FILE ON)
    file(GENERATE OUTPUT "$<TARGET_FILE:${target}>.paths" CONTENT
        "$<TARGET_GENEX_EVAL:${target},$<JOIN:$<TARGET_PROPERTY:${target},TOLVAN_PATH_ENTRIES>,\n>>\n")
    target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/TolvanPaths.cpp)
    target_compile_options(${target} PRIVATE -include ${CMAKE_SOURCE_DIR}/tests/TolvanPaths.hpp)
endfunction()

# tolvan_test(NAME <executable> [CONCURRENT] [SINGLE_THREADED files...] [TIMEOUT seconds]
#             [LIBS ...])
# One test executable per module, made of every .cpp file in the calling folder. CONCURRENT marks
# the tests of code that runs on several threads: they also run in the ThreadSanitizer lane
# (label "concurrent", built by the target concurrent_tests). The ThreadSanitizer build leaves
# out the SINGLE_THREADED files (tests that start no thread, such as pure decoding), which cost
# much to compile and can show it no race.
function(tolvan_test)
    cmake_parse_arguments(ARG "CONCURRENT" "NAME;TIMEOUT" "LIBS;SINGLE_THREADED" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    if(TOLVAN_TSAN)
        foreach(file IN LISTS ARG_SINGLE_THREADED)
            list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${file})
        endforeach()
    endif()
    add_executable(${ARG_NAME} ${sources})
    target_include_directories(${ARG_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
    # GCC takes a source included into a unity batch for a header and warns of every test
    # fixture in an anonymous namespace; compiled alone the same source is fine.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${ARG_NAME} PRIVATE -Wno-subobject-linkage)
    endif()
    target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    tolvan_paths(${ARG_NAME}
        TOLVAN_SOURCE_DIR "${CMAKE_SOURCE_DIR}"
        TOLVAN_BINARY_DIR "${CMAKE_BINARY_DIR}")
    add_test(NAME ${ARG_NAME} COMMAND ${ARG_NAME})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 600)
    endif()
    set_tests_properties(${ARG_NAME} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
    if(ARG_CONCURRENT)
        set_tests_properties(${ARG_NAME} PROPERTIES LABELS concurrent)
        add_dependencies(concurrent_tests ${ARG_NAME})
    endif()
endfunction()

# tolvan_fuzzer(NAME <target> SOURCE <file> [LIBS ...])
# A libFuzzer target; its seed corpus lives in fuzz/corpus/<target>.
function(tolvan_fuzzer)
    cmake_parse_arguments(ARG "" "NAME;SOURCE" "LIBS" ${ARGN})
    add_executable(${ARG_NAME} ${ARG_SOURCE})
    target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS})
    target_link_options(${ARG_NAME} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzz_targets ${ARG_NAME})
endfunction()
