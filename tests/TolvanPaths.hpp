#pragma once
// Paths of the build a test or benchmark needs (programs it starts, fixture folders), looked up by
// the name of the macro that stands for them; see tolvan_paths() in cmake/TolvanTargets.cmake.

const char* tolvanPath(const char* name);
