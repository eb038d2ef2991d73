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

# The main every test executable shares (tests/support/TestMain.cpp): GoogleTest's, with a time
# limit on each test case, a sweep of what the tests started once the executable ends, and the
# tests' own fonts and session bus instead of the machine's (tests/support/TestEnvironment.hpp).
# The font set is a fontconfig file written here into the tree, naming this clone's font folder
# and an index of it in the tree.
function(tolvan_test_main)
    if(TARGET tolvan_test_main)
        return()
    endif()
    set(TOLVAN_TEST_FONTS_DIR ${CMAKE_SOURCE_DIR}/tests/support/fonts)
    set(TOLVAN_TEST_FONTS_CACHE ${CMAKE_BINARY_DIR}/test-fonts/cache)
    configure_file(${CMAKE_SOURCE_DIR}/tests/support/fonts.conf.in
        ${CMAKE_BINARY_DIR}/test-fonts/fonts.conf @ONLY)
    add_library(tolvan_test_main OBJECT
        ${CMAKE_SOURCE_DIR}/tests/support/TestMain.cpp
        ${CMAKE_SOURCE_DIR}/tests/support/TestEnvironment.cpp
        ${CMAKE_SOURCE_DIR}/tests/support/TimeLimit.cpp
        ${CMAKE_SOURCE_DIR}/tests/support/LeftoverSweep.cpp
        ${CMAKE_SOURCE_DIR}/tests/support/HeldProcesses.cpp
        ${CMAKE_SOURCE_DIR}/tests/support/ShardPlan.cpp)
    target_include_directories(tolvan_test_main PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(tolvan_test_main PUBLIC GTest::gtest GTest::gmock Threads::Threads)
endfunction()

# tolvan_test_entry(<entry> <executable> [ARGS ...] [ENVIRONMENT NAME=value ...])
# One ctest entry that runs a test executable. GoogleTest writes the entry's results to
# test-results/<entry>.xml in the tree, where scripts/test finds the slowest test cases of a run.
function(tolvan_test_entry entry executable)
    cmake_parse_arguments(ARG "" "" "ARGS;ENVIRONMENT" ${ARGN})
    add_test(NAME ${entry} COMMAND ${executable} ${ARG_ARGS})
    set_property(TEST ${entry} PROPERTY ENVIRONMENT
        "GTEST_OUTPUT=xml:${CMAKE_BINARY_DIR}/test-results/${entry}.xml" ${ARG_ENVIRONMENT})
endfunction()

# tolvan_test(NAME <executable> [CONCURRENT] [SINGLE_THREADED files...] [TIMEOUT seconds]
#             [COST seconds] [SHARDS count] [LIBS ...] [DIRS subfolders...])
# One test executable per module, made of every .cpp file in the calling folder (and its
# subfolders named in DIRS). CONCURRENT marks
# the tests of code that runs on several threads: they also run in the ThreadSanitizer lane
# (label "concurrent", built by the target concurrent_tests). The ThreadSanitizer build leaves
# out the SINGLE_THREADED files (tests that start no thread, such as pure decoding), which cost
# much to compile and can show it no race. COST is about how many seconds the test runs: ctest
# starts the long tests first, so on few cores none is left running alone at the end of the run.
# SHARDS splits a long executable into that many ctest entries, <executable>.1 and on, each
# running every count-th test case by GoogleTest's own sharding (GTEST_TOTAL_SHARDS), so on many
# cores it is not the one entry the whole run waits for; the shards are taken before the
# shuffle, so every shard still shuffles its cases with the run's seed. CASE_SECONDS names a file
# of the executable's slow cases and their seconds (scripts/slowest-tests --list): the shards are
# then split by it, the slowest spread first (tests/support/ShardPlan.hpp). TIMEOUT and COST are
# per entry. The entries' names are in the executable's TOLVAN_TEST_ENTRIES property.
# CASE_TIMEOUT is the time limit of each test case (tests/support/TimeLimit.hpp) when this
# executable's slowest cases need more than the usual 120 s on two loaded cores.
function(tolvan_test)
    cmake_parse_arguments(ARG "CONCURRENT" "NAME;TIMEOUT;COST;SHARDS;CASE_TIMEOUT;CASE_SECONDS"
        "LIBS;SINGLE_THREADED;DIRS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    foreach(dir IN LISTS ARG_DIRS)
        file(GLOB more CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
        list(APPEND sources ${more})
    endforeach()
    if(TOLVAN_TSAN)
        foreach(file IN LISTS ARG_SINGLE_THREADED)
            list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${file})
        endforeach()
    endif()
    tolvan_test_main()
    add_executable(${ARG_NAME} ${sources})
    target_include_directories(${ARG_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
    # GCC takes a source included into a unity batch for a header and warns of every test
    # fixture in an anonymous namespace; compiled alone the same source is fine.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${ARG_NAME} PRIVATE -Wno-subobject-linkage)
    endif()
    target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} tolvan_test_main)
    tolvan_paths(${ARG_NAME}
        TOLVAN_SOURCE_DIR "${CMAKE_SOURCE_DIR}"
        TOLVAN_BINARY_DIR "${CMAKE_BINARY_DIR}")
    # Read by the shared main alone (by name, as no source names it as a macro).
    set_property(TARGET ${ARG_NAME} APPEND PROPERTY TOLVAN_PATH_ENTRIES
        "TOLVAN_TEST_FONTCONFIG\t${CMAKE_BINARY_DIR}/test-fonts/fonts.conf")
    set(entries "")
    if(ARG_SHARDS AND ARG_SHARDS GREATER 1)
        math(EXPR last "${ARG_SHARDS} - 1")
        foreach(index RANGE ${last})
            math(EXPR number "${index} + 1")
            set(plan "")
            if(ARG_CASE_SECONDS)
                set(plan TOLVAN_TEST_CASE_SECONDS=${CMAKE_CURRENT_SOURCE_DIR}/${ARG_CASE_SECONDS})
            endif()
            tolvan_test_entry(${ARG_NAME}.${number} ${ARG_NAME}
                ENVIRONMENT GTEST_TOTAL_SHARDS=${ARG_SHARDS} GTEST_SHARD_INDEX=${index} ${plan})
            list(APPEND entries ${ARG_NAME}.${number})
        endforeach()
    else()
        tolvan_test_entry(${ARG_NAME} ${ARG_NAME})
        set(entries ${ARG_NAME})
    endif()
    set_property(TARGET ${ARG_NAME} PROPERTY TOLVAN_TEST_ENTRIES ${entries})
    if(ARG_CASE_TIMEOUT)
        set_property(TEST ${entries} APPEND PROPERTY ENVIRONMENT
            TOLVAN_TEST_TIMEOUT_DEFAULT=${ARG_CASE_TIMEOUT})
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 600)
    endif()
    set_tests_properties(${entries} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
    if(ARG_COST)
        set_tests_properties(${entries} PROPERTIES COST ${ARG_COST})
    endif()
    if(ARG_CONCURRENT)
        set_tests_properties(${entries} PROPERTIES LABELS concurrent)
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
    set_property(GLOBAL APPEND PROPERTY TOLVAN_FUZZERS ${ARG_NAME})
endfunction()

# The targets a target links, directly or through the libraries it links (targets only).
function(tolvan_linked_targets target out)
    set(seen "")
    set(queue ${target})
    while(queue)
        list(POP_FRONT queue current)
        if(current IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${current})
        get_target_property(type ${current} TYPE)
        set(links "")
        if(NOT type STREQUAL "INTERFACE_LIBRARY")
            get_target_property(direct ${current} LINK_LIBRARIES)
            if(direct)
                list(APPEND links ${direct})
            endif()
        endif()
        get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
        if(interface)
            list(APPEND links ${interface})
        endif()
        foreach(link IN LISTS links)
            string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
            if(TARGET ${link})
                get_target_property(imported ${link} IMPORTED)
                if(NOT imported)
                    list(APPEND queue ${link})
                endif()
            endif()
        endforeach()
    endwhile()
    set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Gives the fuzzer's coverage hooks to the fuzz targets and to every library of ours they link,
# and to nothing else. Call once all targets have their libraries.
function(tolvan_fuzz_coverage)
    get_property(fuzzers GLOBAL PROPERTY TOLVAN_FUZZERS)
    set(covered "")
    foreach(fuzzer IN LISTS fuzzers)
        tolvan_linked_targets(${fuzzer} linked)
        list(APPEND covered ${linked})
    endforeach()
    list(REMOVE_DUPLICATES covered)
    foreach(target IN LISTS covered)
        get_target_property(type ${target} TYPE)
        if(NOT type STREQUAL "INTERFACE_LIBRARY")
            target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
        endif()
    endforeach()
endfunction()

# CMake's own unity batches include each source by its absolute path, so a clone of the repository
# in another folder compiles different text and misses every cached batch. tolvan_unity_batches()
# writes the batches itself, naming each source by its path below the repository and finding it
# through the repository root on the include path, which ccache's base folder makes relative: every
# clone compiles the same batches and reuses the objects another built. Targets that Qt's moc scans
# keep CMake's batches (moc must see the sources themselves), as do generated sources, sources
# marked SKIP_UNITY_BUILD_INCLUSION and sources a target outside the batches also compiles.
function(tolvan_targets_below dir out)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirectories DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        tolvan_targets_below(${subdirectory} more)
        list(APPEND targets ${more})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(tolvan_unity_sources target out)
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    set(paths "")
    foreach(source IN LISTS sources)
        if(source MATCHES "^\\$<" OR NOT source MATCHES "\\.(cpp|cc|cxx)$")
            continue()
        endif()
        get_filename_component(path ${source} ABSOLUTE BASE_DIR ${dir})
        list(APPEND paths ${path})
    endforeach()
    set(${out} ${paths} PARENT_SCOPE)
endfunction()

function(tolvan_unity_batches)
    if(NOT CMAKE_UNITY_BUILD)
        return()
    endif()
    tolvan_targets_below(${CMAKE_SOURCE_DIR} targets)
    set(batched "")
    set(kept "")
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
            continue()
        endif()
        # Qt's QML modules add object libraries of generated code (the compiled views, their
        # resources and type registrations) whose objects other targets name one by one: they
        # compile file by file.
        if(target MATCHES "_(qmlcache|resources_[0-9]+|qmltyperegistration)$")
            set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
            continue()
        endif()
        get_target_property(unity ${target} UNITY_BUILD)
        get_target_property(automoc ${target} AUTOMOC)
        tolvan_unity_sources(${target} paths)
        if(unity AND NOT automoc)
            list(APPEND batched ${target})
        else()
            list(APPEND kept ${paths})
        endif()
    endforeach()
    foreach(target IN LISTS batched)
        get_target_property(dir ${target} SOURCE_DIR)
        tolvan_unity_sources(${target} paths)
        set(files "")
        set(text "")
        set(count 0)
        list(LENGTH paths left)
        foreach(path IN LISTS paths)
            math(EXPR left "${left} - 1")
            get_source_file_property(generated ${path} DIRECTORY ${dir} GENERATED)
            get_source_file_property(skip ${path} DIRECTORY ${dir} SKIP_UNITY_BUILD_INCLUSION)
            file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${path})
            if(NOT generated AND NOT skip AND NOT relative MATCHES "^\\.\\./" AND
               NOT path IN_LIST kept)
                string(APPEND text "#include \"${relative}\"\n")
                set_source_files_properties(${path} DIRECTORY ${dir} PROPERTIES HEADER_FILE_ONLY ON)
                math(EXPR count "${count} + 1")
            endif()
            if(count GREATER 0 AND (count EQUAL CMAKE_UNITY_BUILD_BATCH_SIZE OR left EQUAL 0))
                list(LENGTH files index)
                set(file ${CMAKE_BINARY_DIR}/unity/${target}/batch_${index}.cpp)
                set(old "")
                if(EXISTS ${file})
                    file(READ ${file} old)
                endif()
                if(NOT old STREQUAL text)
                    file(WRITE ${file} "${text}")
                endif()
                list(APPEND files ${file})
                set(text "")
                set(count 0)
            endif()
        endforeach()
        if(files)
            target_sources(${target} PRIVATE ${files})
            target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
        endif()
        set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
    endforeach()
endfunction()
