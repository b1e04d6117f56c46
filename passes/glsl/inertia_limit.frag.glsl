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
//   space around it stretches; dips inside it fill up. Over a figure of the
//   mask a step costs next to nothing (stepShare), so the figure's
//   displacement is flat and it rides as one piece, keeping its shape.
// - shave (sense 1), on the signed components: each becomes the largest
//   function below it with that slope, the smallest tap plus the cost. Only
//   where displacements of opposite sign meet is there anything left to
//   shave; there it goes towards rest.
// Each axis takes six passes of three taps, `stride` 1, 2, 4 ... 32 texels:
// every offset up to 63 texels is a sum of distinct strides, all of one sign,
// at the cost of its distance, so the six minima together are the minimum
// over offsets -63..63, exactly (the spread takes the strides longest first,
// for the figures: InertiaPass.cpp). The values are held below what 63 texels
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
uniform sampler2D body;   // the mask field: b is the large blur of its mask
uniform float bodyReach;  // the largest shift, in 0..1 frame units
uniform float bodyShare;  // spread: share of the cost a step over a figure pays; 1 for none

// The mask's large blur at a grid texel, the most of it within the largest
// shift around (the four diagonals): nothing only where no mask lies within
// the blur's reach and the shift.
float bodyNear(ivec2 texel)
{
    vec2 p = (vec2(texel) + 0.5) / vec2(textureSize(src, 0));
    vec2 o = vec2(bodyReach);
    vec2 q = vec2(bodyReach, -bodyReach);
    return max(max(texture(body, p).b, max(texture(body, p + o).b, texture(body, p - o).b)),
               max(texture(body, p + q).b, texture(body, p - q).b));
}

// How firmly a figure holds the displacement at this texel to its own: 1 on
// its mask widened by the blur and the largest shift, so that wherever the
// main program draws the figure from, 0 in empty space.
float hold(float near)
{
    return smoothstep(0.0001, 0.002, near);
}

// Whether the mask here is a figure against a background: 1 where it ends
// somewhere within 0.15 of the frame along each axis. A mask that fills
// the whole frame, an opaque clip or the whole frame as the mask, is the
// picture itself and no figure: it holds nothing, so that the picture still
// stretches around whatever moves in it instead of riding as one rigid sheet.
float figure(ivec2 texel)
{
    vec2 p = (vec2(texel) + 0.5) / vec2(textureSize(src, 0));
    float least = 1.0;
    for (int i = 0; i < 8; ++i) {
        float a = 0.785398 * float(i);
        least = min(least, texture(body, p + 0.15 * vec2(cos(a), sin(a))).b);
    }
    return 1.0 - smoothstep(0.6, 0.95, least);
}

// The spread's cost of the step between here and a tap, as a share of the
// slope's: over a figure next to nothing, so that its displacement is flat
// over it and it rides as one piece, keeping its shape, while the space around
// it takes the whole slope and stretches. The shave keeps the whole slope
// everywhere, so the picture never folds whatever the spread gives.
float stepShare(float holdHere, ivec2 tap, float isFigure)
{
    return mix(1.0, bodyShare, isFigure * min(holdHere, hold(bodyNear(tap))));
}

void main()
{
    ivec2 here = ivec2(gl_FragCoord.xy);
    ivec2 last = textureSize(src, 0) - 1;
    ivec2 ahead = clamp(here + stride, ivec2(0), last);
    ivec2 behind = clamp(here - stride, ivec2(0), last);
    vec4 m = sense * texelFetch(src, here, 0);
    vec4 a = sense * texelFetch(src, ahead, 0);
    vec4 b = sense * texelFetch(src, behind, 0);
    float holdHere = bodyShare < 1.0 ? hold(bodyNear(here)) : 0.0;
    float isFigure = holdHere > 0.0 ? figure(here) : 0.0;
    float held = isFigure * holdHere;
    if (isFigure > 0.0) {
        m = min(m, min(a + cost * stepShare(holdHere, ahead, isFigure),
                       b + cost * stepShare(holdHere, behind, isFigure)));
    } else {
        m = min(m, min(a, b) + cost);
    }
    m *= sense;
    if (finish > 0.5) {
        // Over a figure both signs of a component are flat by now. Where they
        // cancel less than they would apart, the stronger one leads: r - g^2/r
        // where r is stronger, which is 0 where they are equal and goes there
        // no steeper than twice the difference, so that the figure rides
        // about as far as its strongest part.
        vec2 stronger = max(max(m.rb, m.ga), 1e-9);
        vec2 led = (m.rb - m.ga) * (m.rb + m.ga) / stronger;
        vec2 W = mix(m.rb - m.ga, led, held);
        m = clamp(vec4(W.x, -W.x, W.y, -W.y), -below, above);
    }
    fragColor = m;
}
