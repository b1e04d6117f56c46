#version 410 core
// The mask field: where the performer is (r) and the alpha-weighted luma (a)
// of the input under each field texel. Four bilinear taps average the input
// pixels that one field texel covers.
//
// With the motion field (the program of this text with kWithMotion true,
// kMaskMotionFS) the same draw writes it too, from the same four taps: the
// change of luma since the previous frame (g), a trail that spreads to its
// neighbours and fades (r), and this frame's luma (b), which the next frame
// compares against. One draw instead of two, each of which costs a software
// renderer a good part of a millisecond on its own.
in vec2 uv;
layout(location = 0) out vec4 fragColor;
layout(location = 1) out vec4 motionOut;

uniform sampler2D inputTexture;
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float maskMode;  // 0 alpha, 1 luma key, 2 full frame
uniform float lumaKey;

const bool kWithMotion = false;
uniform sampler2D prevTex;  // the motion field of the previous frame
uniform float sens;         // higher is more sensitive
uniform float decay;        // fade of the trail per frame
uniform float warm;

float luma(vec3 c)
{
    return dot(c, vec3(0.299, 0.587, 0.114));
}

float maskTap(vec4 c, int mode, inout float lumaSum)
{
    vec3 straight = c.a > 1e-4 ? c.rgb / c.a : vec3(0.0);
    float y = luma(straight);
    lumaSum += y * c.a;
    if (mode == 1)
        return c.a >= 1e-4 ? smoothstep(lumaKey - 0.04, lumaKey + 0.04, y) : 0.0;
    if (mode == 2)
        return 1.0;
    return c.a;
}

vec4 tap(vec2 p) { return texture(inputTexture, clamp(p, 0.0, 1.0) * maxUV); }

vec4 motion(vec4 c0, vec4 c1, vec4 c2, vec4 c3)
{
    // Premultiplied colour: transparent areas count as dark.
    float lc = 0.25 * (luma(c0.rgb) + luma(c1.rgb) + luma(c2.rgb) + luma(c3.rgb));
    // The previous field has this one's size: its texels are fetched whole,
    // the neighbours beyond the border being the border texel.
    ivec2 here = ivec2(gl_FragCoord.xy);
    ivec2 last = textureSize(prevTex, 0) - 1;
    vec4 p = texelFetch(prevTex, here, 0);
    float thr = mix(0.14, 0.012, sens);
    float raw = smoothstep(thr, 2.5 * thr + 0.02, abs(lc - p.b)) * warm;
    float nb = 0.25 * (texelFetch(prevTex, min(here + ivec2(1, 0), last), 0).r
                     + texelFetch(prevTex, max(here - ivec2(1, 0), ivec2(0)), 0).r
                     + texelFetch(prevTex, min(here + ivec2(0, 1), last), 0).r
                     + texelFetch(prevTex, max(here - ivec2(0, 1), ivec2(0)), 0).r);
    // The trail diffuses and fades, so moving limbs read as solid regions
    // and nothing sticks.
    float hist = max(raw, mix(p.r, nb, 0.5) * decay);
    return vec4(hist, raw, lc, 1.0);
}

void main()
{
    vec2 o = fieldTexel * 0.25;
    int mode = int(maskMode + 0.5);
    vec4 c0 = tap(uv + vec2(-o.x, -o.y));
    vec4 c1 = tap(uv + vec2( o.x, -o.y));
    vec4 c2 = tap(uv + vec2(-o.x,  o.y));
    vec4 c3 = tap(uv + vec2( o.x,  o.y));
    float l = 0.0;
    float m = maskTap(c0, mode, l) + maskTap(c1, mode, l) + maskTap(c2, mode, l)
            + maskTap(c3, mode, l);
    fragColor = vec4(m / 4.0, 0.0, 0.0, l / 4.0);
    if (kWithMotion) motionOut = motion(c0, c1, c2, c3);
}
