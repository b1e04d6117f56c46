#pragma once

namespace ffglqs {

// Loads the GL entry points for this process with a context current. A
// successful load sticks. A failed one is tried again on the next call: its
// usual cause is a host that instantiated with no context current, which is
// gone by the next instantiation; one mistake must not cost the effect for
// the rest of the process. A context that really lacks the entry points
// fails every time.
//
// Threads: called from the host's GL thread (one at a time, as every GL call
// of the process-wide state; the frei0r layer under ProcessStateLock()).
bool LoadGlEntryPoints();

}  // namespace ffglqs
