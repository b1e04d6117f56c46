#version 410 core
// The mask field: where the performer is (r) and the alpha-weighted luma (a)
// of the input under each field texel. Four bilinear taps average the input
// pixels that one field texel covers.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D inputTexture;
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float maskMode;  // 0 alpha, 1 luma key, 2 full frame
uniform float lumaKey;

float luma(vec3 c)
{
    return dot(c, vec3(0.299, 0.587, 0.114));
}

float maskTap(vec2 p, int mode, inout float lumaSum)
{
    vec4 c = texture(inputTexture, clamp(p, 0.0, 1.0) * maxUV);
    vec3 straight = c.a > 1e-4 ? c.rgb / c.a : vec3(0.0);
    float y = luma(straight);
    lumaSum += y * c.a;
    if (mode == 1)
        return c.a >= 1e-4 ? smoothstep(lumaKey - 0.04, lumaKey + 0.04, y) : 0.0;
    if (mode == 2)
        return 1.0;
    return c.a;
}

void main()
{
    vec2 o = fieldTexel * 0.25;
    int mode = int(maskMode + 0.5);
    float l = 0.0;
    float m = maskTap(uv + vec2(-o.x, -o.y), mode, l)
            + maskTap(uv + vec2( o.x, -o.y), mode, l)
            + maskTap(uv + vec2(-o.x,  o.y), mode, l)
            + maskTap(uv + vec2( o.x,  o.y), mode, l);
    fragColor = vec4(m / 4.0, 0.0, 0.0, l / 4.0);
}
