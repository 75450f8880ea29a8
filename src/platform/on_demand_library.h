// A shared library loaded on first use instead of at start (curl_on_demand.cpp,
// gio_on_demand.cpp): opened once, never closed, its functions found by name. Any thread.
#pragma once

#include <dlfcn.h>

namespace zorvane::platform {

// The library by its soname, with every symbol bound now and kept out of the global scope;
// null when it cannot be loaded.
inline void* open_on_demand_library(const char* soname) {
    return dlopen(soname, RTLD_NOW | RTLD_LOCAL);
}

// Sets `function` to the library's function of that name; false when there is none.
template <typename Function>
bool find_library_function(void* library, const char* name, Function& function) {
    void* symbol = dlsym(library, name);
    function = reinterpret_cast<Function>(symbol);
    return symbol != nullptr;
}

}  // namespace zorvane::platform
