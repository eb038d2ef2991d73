#pragma once
// Reading and writing JSON text, for callers outside the kernel alongside DAV.hpp.

#include "layoutkernel/core/graph/JsonText.hpp"
