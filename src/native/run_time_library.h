#pragma once
// A library opened by its file name while the program runs instead of linked
// to it, and its functions found one by one into a table of the caller's.

#include <dlfcn.h>

namespace native {

struct Run_Time_Library {
    void* handle = nullptr;  // never closed: the functions live as long as the process
    bool found = false;      // opened, and every function bound so far found

    // Sets `slot` to the library's function `name`; a missing one leaves it
    // null and the library not found.
    template <class F>
    void bind(F& slot, const char* name) {
        slot = handle ? reinterpret_cast<F>(dlsym(handle, name)) : nullptr;
        found = found && slot != nullptr;
    }
};

// The library at `file`, with dlopen's `flags`; no handle when it is missing.
inline Run_Time_Library run_time_library_open(const char* file, int flags) {
    Run_Time_Library library;
    library.handle = dlopen(file, flags);
    library.found = library.handle != nullptr;
    return library;
}

}  // namespace native
