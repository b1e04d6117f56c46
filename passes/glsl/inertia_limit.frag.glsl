#version 410 core
// Keeps the picture from folding over itself. The main program moves each
// pixel's coordinate by the low-passed displacement times Inertia, which
// folds wherever the displacement changes by about its own distance or more.
// So the slope of the mapped displacement W (inertia.frag.glsl) is limited,
// per component and per axis, to `cost` per tap (x: r, g; y: b, a).
//
// Two steps, each a minimum over a row of taps, which is separable:
// - spread (sense -1): each sign of each component becomes the smallest
//   function above it with that slope, the largest tap less the cost of the
//   distance to it. A body's displacement reaches out into its surroundings
//   instead of ending at its outline, so the body rides as a whole and the
//   space around it stretches; dips inside it fill up.
// - shave (sense 1), on the signed components: each becomes the largest
//   function below it with that slope, the smallest tap plus the cost. Only
//   where displacements of opposite sign meet is there anything left to
//   shave; there it goes towards rest.
// Each axis takes two passes of kReach taps either side: offsets
// -kReach..kReach texels, then the same in steps of kReach + 1 (7: -7..7,
// then -56..56 in steps of 8). Every offset up to (kReach + 1)^2 - 1 texels
// (63) is the sum of one of each, both of one sign, at the cost of its
// distance, so the two minima together are the minimum over all those
// offsets, exactly. Fewer, wider passes cost less than many narrow ones: on
// a small grid a draw's own cost outweighs its taps. Each axis gets the
// program with the fewest taps that reach as far as its values need
// (passes/InertiaPass.cpp), and the values are held below what that reach
// costs, so the truncated reach changes nothing. Taps beyond the border read
// the border texel, which costs more than reading it where it is.
out vec4 fragColor;

// Taps either side, fixed so that the loop unrolls; each variant's program
// has its own (kInertiaLimitTapsFS). The two programs that finish an axis
// (below) take it as a uniform instead.
const int kReach = 7;
// What the pass does after its minimum, also fixed in each variant's
// program, so that the others do not run it, masked, for every texel:
// 1 turns the spread signs into signed components (kInertiaLimitSignedFS),
// 2 the shaved components into the displacement that the main program reads
// (kInertiaLimitFinalFS).
const int kFinish = 0;

uniform sampler2D src;
uniform ivec2 stride; // from one tap to the next, in texels
uniform vec4 cost;    // from one tap to the next
uniform float sense;  // -1 spread, 1 shave
uniform vec4 above;   // kFinish 1: the largest value the shaving's reach handles
uniform vec4 below;   // kFinish 1: one texel's cost

// The main program's limit and its rest dead zone, as inertia.frag.glsl maps
// the displacement's length with them (the prelude's, as there).
const float kCap = INERTIA_CAP;
const float kPeak = INERTIA_PEAK;
const float kFlat = INERTIA_FLAT;
const float kRampSlope = INERTIA_RAMP_SLOPE;

// Inverse of inertia.frag.glsl's mappedLength.
float unmappedLength(float w)
{
    if (w <= kRampSlope * kPeak) return w / kRampSlope;
    float span = kFlat - kPeak;
    float wFlat = kRampSlope * kFlat + (1.0 - kRampSlope) * span / 2.0;
    if (w >= wFlat) return kFlat + (w - wFlat);
    float c = w - kRampSlope * kPeak;
    float a = (1.0 - kRampSlope) / (2.0 * span);
    return kPeak + 2.0 * c / (kRampSlope + sqrt(max(kRampSlope * kRampSlope + 4.0 * a * c, 0.0)));
}

void main()
{
    ivec2 here = ivec2(gl_FragCoord.xy);
    ivec2 last = textureSize(src, 0) - 1;
    vec4 m = sense * texelFetch(src, here, 0);
    for (int k = 1; k <= kReach; ++k) {
        vec4 t = min(sense * texelFetch(src, clamp(here + k * stride, ivec2(0), last), 0),
                     sense * texelFetch(src, clamp(here - k * stride, ivec2(0), last), 0));
        m = min(m, t + float(k) * cost);
    }
    m *= sense;
    if (kFinish == 2) {
        // A component is the positive part of its own channel minus that of
        // its negation: where one is above zero the other is not. The
        // displacement is r, g, with b = 0 and a = 1.
        vec2 W = max(m.rb, 0.0) - max(m.ga, 0.0);
        float w = length(W);
        vec2 D = w > 0.0 ? W * (min(unmappedLength(w), kCap) / w) : vec2(0.0);
        m = vec4(D, 0.0, 1.0);
    } else if (kFinish == 1) {
        vec2 W = m.rb - m.ga;
        m = clamp(vec4(W.x, -W.x, W.y, -W.y), -below, above);
    }
    fragColor = m;
}
