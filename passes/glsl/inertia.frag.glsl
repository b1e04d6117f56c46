#version 410 core
// The spring displacement low-passed once for the whole frame, on the ride
// grid (passes/Sizes.h): a separable Gaussian with the same sigma in picture
// units along both axes, so that it is round on screen. The main program
// reads the result once per pixel.
//
// Stage 0 reduces the displacement (b, a) of the physics to the grid into
// r, g: the mean of the field texels under each grid texel, from bilinear
// taps of two by two; values that are not finite count as rest, so they
// never reach the picture.
// Its two corner texels also take the figure's mean displacement and the
// mask's cover of the frame (figureMean) into b, a: drawn again over just
// those two by this text with kFigure true (kInertiaReduceFigureFS). A
// software renderer would run the mean's loop once, masked, for every other
// texel of the grid, if one program drew them all.
// Stage 1 blurs that along x, and carries b, a.
// Stage 2 blurs that along y, gives a figure of the mask its own mean
// displacement all over it and a little beyond (figureHold), limits the
// length to the main program's 0.02 and writes the result in the form the
// fold limit works on (see inertia_limit.frag.glsl): the mapped displacement
// W split by sign,
// r = max(W.x, 0), g = max(-W.x, 0), b = max(W.y, 0), a = max(-W.y, 0), each
// at most `above`. The limit's last pass turns that back into the
// displacement the main program reads (inertia_limit.frag.glsl).
in vec2 uv;
out vec4 fragColor;

uniform sampler2D src;
uniform vec2 dir;     // one texel along the blur axis
uniform int pairs;    // taps either side, each the mean of two texels
// Per pair, its offset from the centre in texels along `dir` and its weight;
// the centre's weight is `centre`. Worked out once per frame, not per texel.
const int kMaxPairs = 64;
uniform vec2 pairTaps[kMaxPairs];
uniform float centre;
uniform ivec2 taps;   // stage 0: bilinear taps per grid texel along x and y
uniform vec2 targetTexel;  // stage 0: one texel of the grid, in 0..1 units
const bool kFigure = false;
// Each stage is compiled on its own with this made a constant
// (passes/ShaderVariants.cpp).
uniform float stage;
uniform vec4 above;  // stage 2: the largest value the limit's reach can handle
uniform sampler2D body;   // the mask field: r the mask, b its large blur
uniform sampler2D motion; // the physics: body velocity (r, g), displacement (b, a)
uniform float bodyReach;  // stage 2: the largest shift, in 0..1 frame units

// The main program's limit, and where the slope its rest dead zone gives the
// length of the displacement peaks (2.2068 at 0.0040) and has come back to 1:
// defined on the C++ side (passes/Passes.h), which works out the fold limit's
// reach from them, and handed to this text and the limit's as a prelude.
const float kCap = INERTIA_CAP;
const float kPeak = INERTIA_PEAK;
const float kFlat = INERTIA_FLAT;
const float kRampSlope = INERTIA_RAMP_SLOPE;

// Values that are not finite count as rest.
vec2 finiteOrRest(vec2 d)
{
    bvec2 bad = bvec2(isnan(d.x) || isinf(d.x), isnan(d.y) || isinf(d.y));
    return mix(d, vec2(0.0), bad);
}

vec2 displacementAt(vec2 p)
{
    vec4 t = texture(src, p);
    return clamp(finiteOrRest(stage < 0.5 ? t.ba : t.rg), -0.08, 0.08);
}

// The length of the displacement mapped so that the dead zone and the limit
// never steepen a slope of the mapped field: slope kRampSlope up to the dead
// zone's steepest point, easing to 1 where the dead zone ends. Concave and
// easing slowly, so the field that the main program interpolates between
// texels stays about as smooth as the mapped one.
float mappedLength(float d)
{
    if (d <= kPeak) return kRampSlope * d;
    float x = min(d, kFlat) - kPeak;
    return kRampSlope * (kPeak + x) + (1.0 - kRampSlope) * x * x / (2.0 * (kFlat - kPeak))
           + max(d - kFlat, 0.0);
}

// How much the body moves or is displaced at p, 0..1: a figure that stands
// still (a second performer, say) is not one that rides. The thresholds are
// the physics' own for flow that counts and the main program's dead zone.
float moving(vec2 p)
{
    vec4 t = texture(motion, p);
    return max(smoothstep(0.03, 0.09, length(finiteOrRest(t.rg))),
               smoothstep(0.0015, 0.005, length(finiteOrRest(t.ba))));
}

// The figure's own displacement, the mean over the moving parts of the mask
// of the whole frame (a lattice of 40 x 40 taps), so that a performer who
// stands still neither takes it up nor waters it down, and the mask's cover
// of the frame. Written by stage 0 into the grid's corner texels (0, 0)
// (b, a: the mean) and (1, 0) (b: the cover), carried by stage 1 and read by
// stage 2.
const int kFigureTaps = 40;
vec3 figureMean()
{
    vec2 sum = vec2(0.0);
    float weight = 0.0, cover = 0.0;
    for (int j = 0; j < kFigureTaps; ++j)
        for (int i = 0; i < kFigureTaps; ++i) {
            vec2 p = (vec2(i, j) + 0.5) / float(kFigureTaps);
            float mask = texture(body, p).r;
            float m = mask * moving(p);
            sum += m * displacementAt(p);
            weight += m;
            cover += mask;
        }
    return vec3(weight > 1e-3 ? sum / weight : vec2(0.0), cover / float(kFigureTaps * kFigureTaps));
}

// How much of the displacement here is the figure's: 1 on the mask widened
// by its large blur and the largest shift (the most of the blur at the four
// diagonals that far), so wherever the main program draws the figure from,
// fading to 0 in empty space; and only as far as the body moves (or is
// displaced) at those points, so that a performer who stands still stays. A
// mask that covers (nearly) the whole frame, an opaque clip or the whole
// frame as the mask, is the picture itself and no figure: the picture still
// stretches around whatever moves in it.
float figureHold(vec2 p, float cover, float reach)
{
    vec2 o = vec2(reach), q = vec2(reach, -reach);
    float near = max(max(texture(body, p).b, max(texture(body, p + o).b, texture(body, p - o).b)),
                     max(texture(body, p + q).b, texture(body, p - q).b));
    float moves = max(max(moving(p), max(moving(p + o), moving(p - o))),
                      max(moving(p + q), moving(p - q)));
    return smoothstep(0.0001, 0.002, near) * moves * (1.0 - smoothstep(0.6, 0.9, cover));
}

void main()
{
    if (stage < 0.5) {
        // This grid texel's footprint on the field, in equal parts, from the
        // fragment's position: the corners' draw covers its two texels with
        // the whole quad.
        vec2 cell = targetTexel;
        vec2 part = cell / vec2(taps);
        vec2 first = gl_FragCoord.xy * cell - 0.5 * cell + 0.5 * part;
        vec2 sum = vec2(0.0);
        for (int j = 0; j < taps.y; ++j)
            for (int i = 0; i < taps.x; ++i) sum += displacementAt(first + part * vec2(i, j));
        vec4 figure = vec4(0.0, 1.0, 0.0, 0.0);
        if (kFigure) {
            vec3 f = figureMean();
            figure = gl_FragCoord.x < 1.0 ? vec4(f.xy, 0.0, 0.0) : vec4(f.z, 1.0, 0.0, 0.0);
        }
        fragColor = vec4(sum / float(taps.x * taps.y), figure.xy);
        return;
    }
    // Gaussian taps in pairs at the weighted mean of two texels, where
    // linear filtering returns their weighted mean in one read.
    vec2 sum = centre * displacementAt(uv);
    for (int i = 0; i < pairs; ++i) {
        vec2 o = dir * pairTaps[i].x;
        sum += pairTaps[i].y * (displacementAt(uv + o) + displacementAt(uv - o));
    }
    vec2 D = sum;
    if (stage < 1.5) {
        fragColor = vec4(D, texelFetch(src, ivec2(gl_FragCoord.xy), 0).ba);
        return;
    }
    // A figure rides as one piece, by its own mean displacement: its parts'
    // displacements of either sign (swinging limbs) neither tear it apart nor
    // cancel its lag, and its width stays.
    vec2 M = texelFetch(src, ivec2(0, 0), 0).ba;
    float cover = texelFetch(src, ivec2(1, 0), 0).b;
    // Around it, within 0.08 of the frame beyond that, displacements against
    // the figure's fade, so that the slope limit need not cut into the figure
    // where they would meet its own.
    vec2 against = vec2(lessThan(D * M, vec2(0.0)));
    D *= 1.0 - against * figureHold(uv, cover, bodyReach + 0.08);
    D = mix(D, M, figureHold(uv, cover, bodyReach));
    float d = length(D);
    if (d > kCap) D *= kCap / d;
    vec2 W = d > 0.0 ? D * (mappedLength(min(d, kCap)) / min(d, kCap)) : vec2(0.0);
    fragColor = min(max(vec4(W.x, -W.x, W.y, -W.y), 0.0), above);
}
