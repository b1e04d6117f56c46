// The frei0r module's entry points and the effect's registration with the
// frei0r frame: the same effect as the FFGL module (LumiweaveModule.cpp), for
// hosts that pass frames in memory.
#include <memory>

#include "blob/LumiweaveDescription.h"
#include "blob/PIXA_Lumiweave.h"
#include "frei0r/Frei0rExports.h"

namespace {

std::unique_ptr<ffglqs::Effect> MakeLumiweave() { return std::make_unique<vyrfx::PIXA_Lumiweave>(); }

const vyrfrei0r::Registration kRegistration = {
    "Vyr Lumiweave",
    vyrfx::kLumiweaveAuthor,
    vyrfx::kLumiweaveExplanation,
    VYR_MODULE_VERSION_MAJOR,
    VYR_MODULE_VERSION_MINOR,
    &MakeLumiweave,
};

}  // namespace

VYR_DEFINE_FREI0R_EXPORTS(kRegistration)
