#version 410 core
// The spring displacement low-passed once for the whole frame: one axis of a
// separable Gaussian with the same sigma in texels along both axes, so that
// it is round on screen (field texels are square). The main program reads the
// result once per pixel.
//
// Stage 0 blurs the displacement (b, a) of the physics along x into r, g;
// values that are not finite count as rest, so they never reach the picture.
// Stage 1 blurs that along y, limits the length to the main program's 0.02
// and writes the result in the form the fold limit works on (see
// inertia_limit.frag.glsl): r = W.x, g = -W.x, b = W.y, a = -W.y, each held
// in [-below, above].
in vec2 uv;
out vec4 fragColor;

uniform sampler2D src;
uniform vec2 dir;     // one texel along the blur axis
uniform float sigma;  // in texels
uniform int pairs;    // taps either side, each the mean of two texels
uniform float stage;
uniform float above;  // stage 1: largest value the limit's reach can shave
uniform float below;  // stage 1: one texel's slope

// The main program's limit and rest dead zone, and the largest slope the dead
// zone gives the length of the displacement (2.2068 at 0.0040).
const float kCap = 0.02;
const float kRampEnd = 0.005;
const float kRampSlope = 2.21;

vec2 displacementAt(vec2 p)
{
    vec4 t = texture(src, p);
    vec2 d = stage < 0.5 ? t.ba : t.rg;
    bvec2 bad = bvec2(isnan(d.x) || isinf(d.x), isnan(d.y) || isinf(d.y));
    return clamp(mix(d, vec2(0.0), bad), -0.08, 0.08);
}

// The length of the displacement mapped so that the dead zone and the limit
// never steepen a slope of the mapped field: slope kRampSlope up to the end of
// the ramp, then easing to 1 at the limit. Concave, so the field that the main
// program interpolates between texels stays as smooth as the mapped one.
float mappedLength(float d)
{
    if (d <= kRampEnd) return kRampSlope * d;
    float x = d - kRampEnd;
    return kRampSlope * d + (1.0 - kRampSlope) * x * x / (2.0 * (kCap - kRampEnd));
}

void main()
{
    // Gaussian taps in pairs at the weighted mean of two texels, where
    // linear filtering returns their weighted mean in one read.
    vec2 sum = displacementAt(uv);
    float weights = 1.0;
    float k = -0.5 / (sigma * sigma);
    for (int i = 0; i < pairs; ++i) {
        float a = float(2 * i + 1), b = a + 1.0;
        float wa = exp(k * a * a), wb = exp(k * b * b);
        float w = wa + wb;
        vec2 o = dir * ((a * wa + b * wb) / w);
        sum += w * (displacementAt(uv + o) + displacementAt(uv - o));
        weights += 2.0 * w;
    }
    vec2 D = sum / weights;
    if (stage < 0.5) {
        fragColor = vec4(D, 0.0, 1.0);
        return;
    }
    float d = length(D);
    if (d > kCap) D *= kCap / d;
    vec2 W = d > 0.0 ? D * (mappedLength(min(d, kCap)) / min(d, kCap)) : vec2(0.0);
    fragColor = clamp(vec4(W.x, -W.x, W.y, -W.y), -below, above);
}
