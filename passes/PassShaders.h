// The constant GLSL texts of the passes, embedded from passes/glsl/ at build
// time. Every pass program is kFullscreenVS with one of the fragment stages.
#pragma once

namespace vyrfx {

extern const char* const kFullscreenVS;
extern const char* const kStabiliseFS;
extern const char* const kStabiliseScaledFS;  // kStabiliseFS filtering the input down
extern const char* const kMaskFS;
extern const char* const kMaskMotionFS;  // kMaskFS writing the motion field as well
extern const char* const kBlurFS;
extern const char* const kBlurSmoothFS;  // kBlurFS smoothing the field over time after its pass
extern const char* const kPhysicsFS;
extern const char* const kInertiaFS;
// The inertia low-pass's three stages, each kInertiaFS compiled for that
// stage alone: the reduction to the ride grid, the blur along x, and the blur
// along y into the fold limit's form (whose last pass writes the limited
// displacement).
extern const char* const kInertiaReduceFS;
extern const char* const kInertiaReduceFigureFS;  // its corner texels, with the figure's mean
extern const char* const kInertiaBlurXFS;
extern const char* const kInertiaBlurYFS;
extern const char* const kInertiaLimitFS;
// The fold limit's passes by their taps either side: kInertiaLimitTapsFS[i]
// is kInertiaLimitFS with kInertiaLimitFewestTaps + i of them, so that an
// axis that needs less reach takes fewer.
inline constexpr int kInertiaLimitFewestTaps = 3;
inline constexpr int kInertiaLimitVariants = 5;
extern const char* const kInertiaLimitTapsFS[kInertiaLimitVariants];
// The last pass of the spread, which turns its result into signed
// components, and of the shave, which turns those into the displacement:
// kInertiaLimitFS with the taps a uniform (`taps`).
extern const char* const kInertiaLimitSignedFS;
extern const char* const kInertiaLimitFinalFS;
extern const char* const kBlitFS;

}  // namespace vyrfx
