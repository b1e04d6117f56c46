// The parameters the framework reads by name, each with the value it uses
// when the effect has no parameter of that name. Code reads them through
// these constants, so a misspelt name does not compile.
//
// SetupFX declares the common ones with their fallback as default. A fallback
// that differs from a declared default says so here.
#pragma once

#include <string>
#include <string_view>

namespace vyrfx {

struct NamedParam {
  std::string_view name;
  float fallback;
  std::string Name() const { return std::string(name); }
};

namespace param {

// Declared by SetupFX.
inline constexpr NamedParam kStudio3D{"Studio_3D", 0.f};
// Declared with kDebrisDefault; an effect without the parameter has no debris.
inline constexpr NamedParam kDebris{"Debris", 0.f};
inline constexpr float kDebrisDefault = 0.35f;
inline constexpr NamedParam kCollide{"Collide", 1.f};
inline constexpr NamedParam kGround{"Ground", 1.f};
inline constexpr NamedParam kMaterial{"Material", 0.f};  // "None"
inline constexpr NamedParam kEdgeSmooth{"Edge_Smooth", 0.8f};
inline constexpr NamedParam kInertia{"Inertia", 1.f};
// The declared default follows the effect's mask kind: "Full Frame" (0) for a
// full-frame effect. Without the parameter the mask is the person.
inline constexpr NamedParam kScope{"Scope", 1.f};  // "Person"
// The declared default is "Luma Key" (1) for an effect keyed by luma.
inline constexpr NamedParam kMaskSource{"Mask_Source", 0.f};  // "Alpha"
inline constexpr NamedParam kLumaKey{"Luma_Key", 0.12f};
inline constexpr NamedParam kRenderScale{"Render_Scale", 0.f};  // "Auto"

// Declared by effects that use the motion field, with their own defaults
// (Lumiweave's sensitivity is 0.6); these are the motion pass's own.
inline constexpr NamedParam kMotionSens{"Motion_Sens", 0.5f};
inline constexpr NamedParam kMotionDecay{"Motion_Decay", 0.9f};

}  // namespace param
}  // namespace vyrfx
