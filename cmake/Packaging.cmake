# The version the programs print for --version, defined on their one-source executables only, so
# a new version recompiles two files.
foreach(program IN ITEMS tolvan tolvand)
    if(TARGET ${program})
        target_compile_definitions(${program} PRIVATE TOLVAN_VERSION="${PROJECT_VERSION}")
    endif()
endforeach()
