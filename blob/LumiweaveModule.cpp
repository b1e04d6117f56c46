// The plug-in module's two exports and the effect's registration with the frame.
#include <memory>

#include "blob/PIXA_Lumiweave.h"
#include "plugin/HostAbi.h"
#include "plugin/PluginExports.h"
#include "plugin/PluginFrame.h"

namespace {

std::unique_ptr<ffglqs::Effect> MakeLumiweave() { return std::make_unique<vyrfx::PIXA_Lumiweave>(); }

const ffglqs::Registration kRegistration = {
    {'7', 'Q', '3', '1'}, "Vyr Lumiweave", 2, 1, VYR_MODULE_VERSION_MAJOR, VYR_MODULE_VERSION_MINOR,
    &MakeLumiweave,
};

}  // namespace

VYR_DEFINE_PLUGIN_EXPORTS(kRegistration)
