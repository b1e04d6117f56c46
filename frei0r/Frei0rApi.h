// frei0r's own header, with C linkage: it declares the entry points without
// the guard that C++ needs.
#pragma once

extern "C" {
#include <frei0r.h>
}
