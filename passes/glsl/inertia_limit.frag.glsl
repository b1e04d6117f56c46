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
// Each axis takes six passes of three taps, `stride` 1, 2, 4 ... 32 texels:
// every offset up to 63 texels is a sum of distinct strides, all of one sign,
// at the cost of its distance, so the six minima together are the minimum
// over offsets -63..63, exactly. The values are held below what 63 texels
// cost, so the truncated reach changes nothing. Taps beyond the border read
// the border texel, which costs more than reading it where it is.
out vec4 fragColor;

uniform sampler2D src;
uniform ivec2 stride; // from one tap to the next, in texels
uniform vec4 cost;    // from one tap to the next
uniform float sense;  // -1 spread, 1 shave
uniform float finish; // 1: turn the spread signs into signed components
uniform vec4 above;   // finish 1: the largest value the shaving's reach handles
uniform vec4 below;   // finish 1: one texel's cost

void main()
{
    ivec2 here = ivec2(gl_FragCoord.xy);
    ivec2 last = textureSize(src, 0) - 1;
    vec4 m = sense * texelFetch(src, here, 0);
    vec4 t = min(sense * texelFetch(src, clamp(here + stride, ivec2(0), last), 0),
                 sense * texelFetch(src, clamp(here - stride, ivec2(0), last), 0));
    m = min(m, t + cost);
    m *= sense;
    if (finish > 0.5) {
        vec2 W = m.rb - m.ga;
        m = clamp(vec4(W.x, -W.x, W.y, -W.y), -below, above);
    }
    fragColor = m;
}
