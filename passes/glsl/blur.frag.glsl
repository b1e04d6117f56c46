#version 410 core
// One axis of the separable mask blur. The horizontal pass blurs r into g
// (small) and b (large); the vertical pass blurs those along the other axis,
// so the target ends with r and a unchanged and g, b two-dimensional
// Gaussians of r. Taps beyond the border read the border texel, which keeps a
// full mask full there. Source and target have one size, so every tap is a
// whole texel, fetched: a quarter of a filtered read on a software renderer.
layout(location = 0) out vec4 fragColor;
layout(location = 1) out vec4 signalOut;

uniform sampler2D src;
uniform float passIndex;  // 0 horizontal, 1 vertical

// The vertical pass's program (this text with the constant true,
// kBlurSmoothFS) also smooths the field over time, channel by channel, into
// the mask field pair: small changes (noise) fade in by amin per frame, large
// ones (real movement) come at once. One draw instead of two, each of which
// costs a software renderer a good part of a millisecond on its own. It also
// writes the physics' mask signal of the field (physics.frag.glsl), so that
// the physics reads one channel where it would read two.
const bool kSmoothAfter = false;
uniform sampler2D prevTex;  // the previous mask field
uniform float amin;
uniform float warm;

void main()
{
    bool horizontal = passIndex < 0.5;
    ivec2 here = ivec2(gl_FragCoord.xy);
    ivec2 last = textureSize(src, 0) - 1;
    ivec2 axis = horizontal ? ivec2(1, 0) : ivec2(0, 1);
    vec4 c = texelFetch(src, here, 0);

    // Sigma 2 texels: 9 taps.
    float smallSum = 0.0;
    float smallWeight = 0.0;
    for (int i = -4; i <= 4; ++i) {
        float w = exp(-float(i * i) / 8.0);
        vec4 t = texelFetch(src, clamp(here + i * axis, ivec2(0), last), 0);
        smallSum += w * (horizontal ? t.r : t.g);
        smallWeight += w;
    }

    // Sigma about 12 texels: 15 taps 3 texels apart.
    float largeSum = 0.0;
    float largeWeight = 0.0;
    for (int i = -7; i <= 7; ++i) {
        float w = exp(-float(i * i) / 32.0);
        vec4 t = texelFetch(src, clamp(here + 3 * i * axis, ivec2(0), last), 0);
        largeSum += w * (horizontal ? t.r : t.b);
        largeWeight += w;
    }

    vec4 blurred = vec4(c.r, smallSum / smallWeight, largeSum / largeWeight, c.a);
    if (kSmoothAfter) {
        vec4 p = texelFetch(prevTex, here, 0);
        vec4 a = clamp(amin + smoothstep(vec4(0.06), vec4(0.35), abs(blurred - p)), 0.0, 1.0);
        blurred = warm > 0.5 ? mix(p, blurred, a) : blurred;
        signalOut = vec4(0.75 * blurred.g + 0.25 * blurred.a, 0.0, 0.0, 1.0);
    }
    fragColor = blurred;
}
