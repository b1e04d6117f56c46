// Process-wide objects of the module (the prototype and its texts, the shared
// target pool, the pass-time queries) live as long as the module is loaded.
// They are never destroyed by a static destructor, since those may run with
// no GL context current. Instead their owners register a function that frees
// their memory, without any GL call; the functions run when the module is
// unloaded (or the process ends), so nothing is lost per load of the module.
//
// A GL object still held at unload is left to its context, which frees it.
#pragma once

namespace ffglqs {

// Registers `free` to run once at unload, after those registered later.
// Call it from the function that makes the object, once.
void FreeAtUnload(void (*free)());

}  // namespace ffglqs
