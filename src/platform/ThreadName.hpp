#pragma once
// Thread names, as `ps -L`, top and debuggers show them: a thread that sits in the app for its
// whole life says whose it is.

#include <pthread.h>

#include <string>

namespace tolvan {

/// Names the calling thread; Linux keeps the first 15 bytes.
inline void nameThisThread(const std::string& name) {
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

} // namespace tolvan
