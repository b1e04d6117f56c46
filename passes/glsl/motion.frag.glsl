#version 410 core
// The motion field: the change of luma since the previous frame (g), a trail
// that spreads to its neighbours and fades (r), and this frame's luma (b),
// which the next frame compares against.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D inputTexture;
uniform sampler2D prevTex;
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float sens;   // higher is more sensitive
uniform float decay;  // fade of the trail per frame
uniform float warm;

float luma(vec3 c)
{
    return dot(c, vec3(0.299, 0.587, 0.114));
}

float tapLuma(vec2 p)
{
    // Premultiplied colour: transparent areas count as dark.
    return luma(texture(inputTexture, clamp(p, 0.0, 1.0) * maxUV).rgb);
}

void main()
{
    vec2 o = fieldTexel * 0.25;
    float lc = 0.25 * (tapLuma(uv + vec2(-o.x, -o.y)) + tapLuma(uv + vec2(o.x, -o.y))
                     + tapLuma(uv + vec2(-o.x, o.y)) + tapLuma(uv + vec2(o.x, o.y)));
    vec4 p = texture(prevTex, uv);
    float thr = mix(0.14, 0.012, sens);
    float raw = smoothstep(thr, 2.5 * thr + 0.02, abs(lc - p.b)) * warm;
    float nb = 0.25 * (texture(prevTex, uv + vec2(fieldTexel.x, 0.0)).r
                     + texture(prevTex, uv - vec2(fieldTexel.x, 0.0)).r
                     + texture(prevTex, uv + vec2(0.0, fieldTexel.y)).r
                     + texture(prevTex, uv - vec2(0.0, fieldTexel.y)).r);
    // The trail diffuses and fades, so moving limbs read as solid regions
    // and nothing sticks.
    float hist = max(raw, mix(p.r, nb, 0.5) * decay);
    fragColor = vec4(hist, raw, lc, 1.0);
}
