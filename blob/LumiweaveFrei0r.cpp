// The frei0r module's entry points and the effect's registration with the
// frei0r frame: the same effect as the FFGL module (LumiweaveModule.cpp), for
// hosts that pass frames in memory.
#include <memory>

#include "blob/PIXA_Lumiweave.h"
#include "frei0r/Frei0rExports.h"

namespace {

std::unique_ptr<ffglqs::Effect> MakeLumiweave() { return std::make_unique<vyrfx::PIXA_Lumiweave>(); }

const vyrfrei0r::Registration kRegistration = {
    "Vyr Lumiweave",
    "The Vyr Lumiweave developers",
    "A star map over the picture: points of light on bright areas, links and marker boxes between "
    "tracked blobs, with an inertial body, 3D relief and flying debris",
    VYR_MODULE_VERSION_MAJOR,
    VYR_MODULE_VERSION_MINOR,
    &MakeLumiweave,
};

}  // namespace

VYR_DEFINE_FREI0R_EXPORTS(kRegistration)
