#version 410 core
// Temporal stabilisation of the input's alpha edges. Keyed video flickers at
// its edges; a large alpha change (the performer moved) is followed at once,
// a small one (keying noise) only by amin per frame.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D inputTexture;  // the host's texture, copied whole (no maxUV)
uniform sampler2D prevTex;       // last frame's stabilised picture
uniform float amin;
uniform float warm;

// The target has the input's size but at a reduced render scale, where it is
// smaller and the input is filtered down into it. Fetching whole texels costs
// a software renderer a quarter of filtering; the program for the smaller
// target is this text with the constant true (kStabiliseScaledFS).
const bool kScaledInput = false;

void main()
{
    ivec2 texel = ivec2(gl_FragCoord.xy);
    vec4 c = kScaledInput ? texture(inputTexture, uv) : texelFetch(inputTexture, texel, 0);
    vec4 p = texelFetch(prevTex, texel, 0);
    float k = clamp(amin + smoothstep(0.1, 0.45, abs(c.a - p.a)), 0.0, 1.0);
    float alpha = warm > 0.5 ? mix(p.a, c.a, k) : c.a;
    // The target stores alpha in 8-bit steps: a fade whose step is smaller
    // than half of one rounds back to where it was and never arrives, leaving
    // a ghost of the performer (with its straight colour) a few steps above
    // the input wherever it had been, the more so the smaller amin (high
    // Edge_Smooth, high frame rates). So alpha moves at least one step
    // towards the input each frame, and within one step takes the input: every
    // fade arrives in a bounded number of frames.
    const float kStep = 1.0 / 255.0;
    float gap = c.a - p.a;
    if (warm > 0.5 && abs(alpha - p.a) < kStep)
        alpha = p.a + sign(gap) * min(abs(gap), kStep);
    if (abs(alpha - c.a) < kStep)
        alpha = c.a;
    // Straight colour; where the current alpha has just vanished the previous
    // colour is kept, so a fading edge does not turn black. The limit keeps the
    // result premultiplied even if a host sends colour above alpha.
    vec3 colour = vec3(0.0);
    if (c.a > 0.02)
        colour = c.rgb / c.a;
    else if (p.a > 0.001)
        colour = p.rgb / p.a;
    fragColor = vec4(min(colour, vec3(1.0)) * alpha, alpha);
}
