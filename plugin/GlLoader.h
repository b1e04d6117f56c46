#pragma once

namespace ffglqs {

// Loads the GL entry points for this process, once, with a context current.
// The first answer sticks: a failed load fails every later instantiation
// rather than retrying against a context we already know is unusable.
bool LoadGlEntryPoints();

}  // namespace ffglqs
