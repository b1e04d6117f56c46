// ---------------------------------------------------------------------------
// Common library of every effect program.
//
// Compiled only inside an effect program: it reads the base's `resolution`,
// `time` and `inputTexture` and the parameter uniforms `Scope`, `Mask_Source`,
// `Luma_Key` and `Inertia`. The assembler rewrites this text together with the
// effect source, so smoothstep, normalize, sqrt, pow, atan, log2 and log below
// run their guarded fx versions.
//
// uv: 0..1 over the visible picture, y up; every sampling function clamps its
// position to 0..1. P space: x scaled by the aspect, so the height is 1.
// Colours are premultiplied unless a function says "straight".
// Functions are defined before their first use, as GLSL requires.
// ---------------------------------------------------------------------------

uniform vec2 maxUV;             // used fraction of the host's input texture
uniform sampler2D maskField;    // r mask, g small blur, b large blur, a luma
uniform vec2 fieldTexel;        // one field texel, in uv
uniform float beatClock;        // host bars elapsed, fractional
uniform sampler2D motionField;  // r motion history, g raw motion, b luma
uniform sampler2D physField;    // rg body velocity (uv/s), ba spring displacement (uv)

vec4 motionAt(vec2 p) { return texture(motionField, clamp(p, 0.0, 1.0)); }
vec2 bodyVel(vec2 p) { return texture(physField, clamp(p, 0.0, 1.0)).rg; }
vec2 inertiaD(vec2 p) { return texture(physField, clamp(p, 0.0, 1.0)).ba; }

#define PI 3.14159265359
#define TAU 6.28318530718

// --- Coordinates ------------------------------------------------------------

float ASPECT() { return resolution.x / max(resolution.y, 1.0); }
float PX() { return 1.0 / max(resolution.y, 1.0); }
vec2 toP(vec2 uv) { return vec2(uv.x * ASPECT(), uv.y); }
vec2 toUV(vec2 P) { return vec2(P.x / ASPECT(), P.y); }

// Turns a vector counter-clockwise by a.
mat2 rot2(float a)
{
    float c = cos(a);
    float s = sin(a);
    return mat2(c, s, -s, c);
}

// --- Hashes: deterministic pseudo-random values in 0..1 ---------------------

float hash11(float p)
{
    p = fract(p * 0.1031);
    p *= p + 33.33;
    p *= p + p;
    return fract(p);
}

float hash21(vec2 p)
{
    vec3 q = fract(p.xyx * 0.1031);
    q += dot(q, q.yzx + 33.33);
    return fract((q.x + q.y) * q.z);
}

vec2 hash22(vec2 p)
{
    vec3 q = fract(p.xyx * vec3(0.1031, 0.1030, 0.0973));
    q += dot(q, q.yzx + 33.33);
    return fract((q.xx + q.yz) * q.zy);
}

vec3 hash32(vec2 p)
{
    vec3 q = fract(p.xyx * vec3(0.1031, 0.1030, 0.0973));
    q += dot(q, q.yxz + 33.33);
    return fract((q.xxy + q.yzz) * q.zyx);
}

// --- Noise --------------------------------------------------------------------

// Value noise, 0..1.
float vnoise(vec2 p)
{
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    float a = hash21(i);
    float b = hash21(i + vec2(1.0, 0.0));
    float c = hash21(i + vec2(0.0, 1.0));
    float d = hash21(i + vec2(1.0, 1.0));
    return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}

// 3D simplex noise, about -1..1, in its widely published form: lattice reduced
// modulo 289, a permutation polynomial, gradients from a 7 x 7 grid folded onto
// an octahedron.
vec3 fxMod289(vec3 x) { return x - floor(x * (1.0 / 289.0)) * 289.0; }
vec4 fxMod289(vec4 x) { return x - floor(x * (1.0 / 289.0)) * 289.0; }
vec4 fxPermute(vec4 x) { return fxMod289((x * 34.0 + 1.0) * x); }
vec4 fxTaylorInvSqrt(vec4 r) { return 1.79284291400159 - 0.85373472095314 * r; }

float snoise(vec3 v)
{
    const vec2 C = vec2(1.0 / 6.0, 1.0 / 3.0);
    const vec4 D = vec4(0.0, 0.5, 1.0, 2.0);

    // First corner, by skewing.
    vec3 i = floor(v + dot(v, C.yyy));
    vec3 x0 = v - i + dot(i, C.xxx);

    // The other three corners.
    vec3 g = step(x0.yzx, x0.xyz);
    vec3 l = 1.0 - g;
    vec3 i1 = min(g.xyz, l.zxy);
    vec3 i2 = max(g.xyz, l.zxy);
    vec3 x1 = x0 - i1 + C.xxx;
    vec3 x2 = x0 - i2 + C.yyy;
    vec3 x3 = x0 - D.yyy;

    i = fxMod289(i);
    vec4 p = fxPermute(fxPermute(fxPermute(
                 i.z + vec4(0.0, i1.z, i2.z, 1.0))
               + i.y + vec4(0.0, i1.y, i2.y, 1.0))
               + i.x + vec4(0.0, i1.x, i2.x, 1.0));

    // Gradients on a 7 x 7 grid, folded onto an octahedron.
    float n_ = 0.142857142857;
    vec3 ns = n_ * D.wyz - D.xzx;
    vec4 j = p - 49.0 * floor(p * ns.z * ns.z);
    vec4 x_ = floor(j * ns.z);
    vec4 y_ = floor(j - 7.0 * x_);
    vec4 x = x_ * ns.x + ns.yyyy;
    vec4 y = y_ * ns.x + ns.yyyy;
    vec4 h = 1.0 - abs(x) - abs(y);
    vec4 b0 = vec4(x.xy, y.xy);
    vec4 b1 = vec4(x.zw, y.zw);
    vec4 s0 = floor(b0) * 2.0 + 1.0;
    vec4 s1 = floor(b1) * 2.0 + 1.0;
    vec4 sh = -step(h, vec4(0.0));
    vec4 a0 = b0.xzyw + s0.xzyw * sh.xxyy;
    vec4 a1 = b1.xzyw + s1.xzyw * sh.zzww;
    vec3 p0 = vec3(a0.xy, h.x);
    vec3 p1 = vec3(a0.zw, h.y);
    vec3 p2 = vec3(a1.xy, h.z);
    vec3 p3 = vec3(a1.zw, h.w);

    vec4 norm = fxTaylorInvSqrt(vec4(dot(p0, p0), dot(p1, p1), dot(p2, p2), dot(p3, p3)));
    p0 *= norm.x;
    p1 *= norm.y;
    p2 *= norm.z;
    p3 *= norm.w;

    vec4 m = max(0.6 - vec4(dot(x0, x0), dot(x1, x1), dot(x2, x2), dot(x3, x3)), 0.0);
    m = m * m;
    return 42.0 * dot(m * m, vec4(dot(p0, x0), dot(p1, x1), dot(p2, x2), dot(p3, x3)));
}

// Five octaves of value noise, 0..1.
float fbm2(vec2 p)
{
    float sum = 0.0;
    float amp = 0.5;
    for (int k = 0; k < 5; ++k) {
        sum += amp * vnoise(p);
        p = rot2(0.5) * p * 2.03 + 11.7;
        amp *= 0.5;
    }
    return sum / 0.96875;
}

// Four octaves of simplex noise, 0..1.
float fbm3(vec3 p)
{
    float sum = 0.0;
    float amp = 0.5;
    for (int k = 0; k < 4; ++k) {
        sum += amp * snoise(p);
        p = p * 2.02 + vec3(5.1, 1.7, 9.3);
        amp *= 0.5;
    }
    return 0.5 + 0.5 * sum / 0.9375;
}

// --- Colour -------------------------------------------------------------------

float luma(vec3 c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; }

// --- Source picture and person mask -------------------------------------------

vec4 srcPM(vec2 p) { return texture(inputTexture, clamp(p, 0.0, 1.0) * maxUV); }

// Straight colour; black (not NaN) where the picture is transparent.
vec3 srcRGB(vec2 p)
{
    vec4 c = srcPM(p);
    return c.a > 1e-4 ? c.rgb / c.a : vec3(0.0);
}

// The person mask at full resolution, as the mask parameters choose it.
float maskAt(vec2 p)
{
    vec4 c = srcPM(p);
    if (Scope < 0.5) return 1.0;  // "Full Frame"
    int m = int(Mask_Source + 0.5);
    if (m == 1) {                 // "Luma Key"
        if (c.a < 1e-4) return 0.0;
        return smoothstep(Luma_Key - 0.04, Luma_Key + 0.04, luma(c.rgb / c.a));
    }
    return c.a;                   // "Alpha (VyrAlpha)"
}

vec4 field(vec2 p) { return texture(maskField, clamp(p, 0.0, 1.0)); }

// --- Relief -------------------------------------------------------------------
// The softly and widely blurred mask is an "inflated" height field, rounded
// like a body; the field's luma adds fine relief from the picture.

// Plain differences (+x minus -x, +y minus -y, not divided by the distance)
// around uv at two field texels: gB of the body height 0.65 b + 0.35 g, gL of
// the luma (only inside the person, r >= 0.2), gM of the mask r. Returns the
// centre sample.
vec4 fxReliefGradients(vec2 uv, out vec2 gB, out vec2 gL, out vec2 gM)
{
    vec2 e = 2.0 * fieldTexel;
    vec4 c = field(uv);
    vec4 px = field(uv + vec2(e.x, 0.0));
    vec4 nx = field(uv - vec2(e.x, 0.0));
    vec4 py = field(uv + vec2(0.0, e.y));
    vec4 ny = field(uv - vec2(0.0, e.y));
    vec2 body = vec2(0.65, 0.35);
    gB = vec2(dot(px.bg - nx.bg, body), dot(py.bg - ny.bg, body));
    gL = c.r >= 0.2 ? vec2(px.a - nx.a, py.a - ny.a) : vec2(0.0);
    gM = vec2(px.r - nx.r, py.r - ny.r);
    return c;
}

// Relights a straight colour: key light, rim and specular, normalised so that
// a flat field keeps the colour as it is (diffuse exactly 1, no rim, no
// specular). Fades out away from the person.
vec3 vol3D(vec3 col, vec2 uv, float amt)
{
    if (amt <= 0.001) return col;
#ifdef FX_FLAT_VOLUME
    // Drawn only while every amount is off: the branch above is always taken.
    return col;
#else
    vec2 gB, gL, gM;
    vec4 c = fxReliefGradients(uv, gB, gL, gM);

    vec3 N = normalize(vec3(-(7.0 * gB + 1.2 * gM + 1.8 * gL), 1.0));
    vec3 Ld = normalize(vec3(-0.45, 0.55, 0.7));
    vec3 H = normalize(Ld + vec3(0.0, 0.0, 1.0));
    float flatD = 0.3 + Ld.z;
    float flatS = pow(H.z, 40.0);

    float dif = (0.3 + clamp(dot(N, Ld), 0.0, 1.0)) / flatD;
    float rim = pow(1.0 - clamp(N.z, 0.0, 1.0), 1.6);
    float spc = max(pow(clamp(dot(N, H), 0.0, 1.0), 40.0) - flatS, 0.0);
    float ao = c.b > 0.98 ? 1.0 : 0.55 + 0.45 * smoothstep(0.0, 0.6, c.b);

    vec3 lit = col * dif * ao + (0.6 * col + 0.4) * rim * 0.7 + spc * 0.55;
    return mix(col, lit, amt * smoothstep(0.02, 0.25, c.r + 0.5 * c.g));
#endif
}

vec4 vol3DPM(vec4 c, vec2 uv, float amt)
{
    vec3 straight = c.a > 1e-4 ? c.rgb / c.a : vec3(0.0);
    return vec4(vol3D(straight, uv, amt) * c.a, c.a);
}

// Gradient of field channel ch (0..3 = r, g, b, a) in uv units; it points
// towards the inside of the person.
vec2 fieldGrad(vec2 p, int ch)
{
    vec2 e = 1.5 * fieldTexel;
    float gx = field(p + vec2(e.x, 0.0))[ch] - field(p - vec2(e.x, 0.0))[ch];
    float gy = field(p + vec2(0.0, e.y))[ch] - field(p - vec2(0.0, e.y))[ch];
    return vec2(gx / (2.0 * e.x), gy / (2.0 * e.y));
}

// --- Colour maps --------------------------------------------------------------

// Four-stop gradient map over t in 0..1.
vec3 grad4(float t, vec3 a, vec3 b, vec3 c, vec3 d)
{
    float s = clamp(t, 0.0, 1.0) * 3.0;
    if (s < 1.0) return mix(a, b, s);
    if (s < 2.0) return mix(b, c, s - 1.0);
    return mix(c, d, s - 2.0);
}

// 0xRRGGBB as a colour.
vec3 hex(int h)
{
    return vec3(float((h >> 16) & 255), float((h >> 8) & 255), float(h & 255)) / 255.0;
}

// --- Compositing ----------------------------------------------------------------

// Straight colour and coverage to premultiplied output.
vec4 outPM(vec3 c, float a)
{
    float cover = clamp(a, 0.0, 1.0);
    return vec4(clamp(c, 0.0, 1.0) * cover, cover);
}

// The last guard on an effect's output: NaN or infinity anywhere gives
// transparent black, anything else is clamped into valid premultiplied colour.
// The test looks at the exponent bits: a driver that optimises floats may
// fold isnan() away.
vec4 safePM(vec4 c)
{
    uvec4 exponent = floatBitsToUint(c) & uvec4(0x7f800000u);
    if (any(equal(exponent, uvec4(0x7f800000u)))) return vec4(0.0);
    c = clamp(c, 0.0, 1.0);
    return vec4(min(c.rgb, vec3(c.a)), c.a);
}

// Premultiplied "over".
vec4 over(vec4 top, vec4 under) { return top + under * (1.0 - top.a); }

// --- Physics in P space ---------------------------------------------------------

// Body velocity in P units per second.
vec2 bodyVelP(vec2 p)
{
    vec2 v = bodyVel(p) * 1.6;
    return vec2(v.x * ASPECT(), v.y);
}

// The spring's lag or overshoot in P units, scaled by the Inertia parameter.
vec2 inertiaP(vec2 p)
{
    vec2 d = inertiaD(p);
    return vec2(d.x * ASPECT(), d.y) * Inertia;
}

// --- 3D conversion ----------------------------------------------------------------

// A glossy tube along the iso-line of the wide mask; premultiplied.
vec4 rimTube3(vec2 uv, float width, vec3 c0, vec3 c1, vec3 hi, float gloss, float inset,
              float lumpy)
{
    if (width <= 0.001) return vec4(0.0);
    float hw = 0.05 + 0.14 * width;
    float cb = 0.5 + 0.2 * inset;

    vec2 pp = uv * vec2(resolution.x / resolution.y, 1.0);
    float nz = (fbm2(7.0 * pp + vec2(0.0, 0.1 * time)) - 0.5) * lumpy * 1.2;

    float w = 1.0 - abs(field(uv).b - cb) / hw + nz;
    if (w <= 0.0) return vec4(0.0);

    vec2 e = 1.5 * fieldTexel;
    float wx = abs(field(uv + vec2(e.x, 0.0)).b - cb) - abs(field(uv - vec2(e.x, 0.0)).b - cb);
    float wy = abs(field(uv + vec2(0.0, e.y)).b - cb) - abs(field(uv - vec2(0.0, e.y)).b - cb);

    float prof = sqrt(clamp(w, 0.0, 1.0));
    vec3 N = normalize(vec3(vec2(wx, wy) / hw * 5.0 / max(prof, 0.2) + 0.6 * nz, 1.0));

    vec3 Ld = normalize(vec3(-0.4, 0.6, 0.7));
    float df = max(dot(N, Ld), 0.0);
    float sp = pow(max(dot(reflect(-Ld, N), vec3(0.0, 0.0, 1.0)), 0.0), 20.0 + 60.0 * gloss);
    float fr = (1.0 - N.z) * (1.0 - N.z);

    vec3 colour = mix(c0, c1, df) * (0.45 + 0.7 * df) + hi * sp * (0.4 + gloss) + c1 * fr * 0.35;
    float al = smoothstep(0.0, 0.15, w);
    return vec4(colour * al, al);
}

// The framework's "3D" look for an effect's whole output: a lit dome that
// follows the body, a rim tube made of the effect's own material, and a drop
// and a contact shadow so the figure floats just off the background.
vec4 make3DPM(vec4 fx, vec2 uv, float relief, float edge, float shadow)
{
    vec2 gB, gL, gM;
    vec4 centre = fxReliefGradients(uv, gB, gL, gM);
    float b = centre.b;
    vec3 N = normalize(vec3(-(7.5 * gB + 2.2 * gL) * relief, 1.0));

    vec3 c = fx.a > 1e-4 ? fx.rgb / fx.a : vec3(0.0);
    float cm = max(c.r, max(c.g, c.b));
    vec3 hueC = cm > 1e-3 ? c / cm : vec3(1.0);

    // The key light swings with the body's motion, so reflections slide as on
    // a turning object.
    vec2 bv = bodyVel(uv) * 1.6;
    vec3 V = vec3(0.0, 0.0, 1.0);
    vec3 Lk = normalize(vec3(-0.45 - 0.5 * bv.x, 0.62 - 0.5 * bv.y, 0.62));
    vec3 Lr = normalize(vec3(0.75, 0.25, -0.35));
    vec3 Lf = normalize(vec3(0.5, -0.3, 0.8));

    float dk = max(dot(N, Lk), 0.0);
    float df = max(dot(N, Lf), 0.0);
    float wrapR = clamp((dot(N, Lr) + 0.55) / 1.55, 0.0, 1.0);
    float fres = pow(1.0 - max(N.z, 0.0), 2.5);
    vec3 Hk = normalize(Lk + V);
    float coat = pow(max(dot(N, Hk), 0.0), 110.0);
    float broad = pow(max(dot(N, Hk), 0.0), 14.0);
    float ao = mix(0.55, 1.0, smoothstep(0.45, 0.92, b));

    vec3 lit = c * (vec3(1.0, 0.96, 0.9) * dk + vec3(0.75, 0.85, 1.0) * df * 0.28 + 0.4) * ao
             + vec3(1.0, 0.97, 0.92) * (0.95 * coat + 0.18 * broad)
             + mix(vec3(0.65, 0.8, 1.0), hueC, 0.65) * fres * wrapR * 0.9;

    // Tone map without clipping, then keep the colours vivid.
    lit = 1.0 - exp(-1.7 * lit);
    lit = mix(vec3(luma(lit)), lit, 1.18);
    vec4 r = vec4(mix(c, lit, clamp(1.1 * relief, 0.0, 1.0)) * fx.a, fx.a);

    // The tube takes the effect's colour, or the picture's a little inside the
    // outline where the effect is (nearly) transparent.
    vec2 g = fieldGrad(uv, 2);
    vec2 inward = length(g) > 1e-3 ? 0.015 * normalize(g) : vec2(0.0);
    vec4 s = srcPM(uv + inward);
    vec3 tint = fx.a > 0.25 ? c : (s.a > 1e-3 ? s.rgb / s.a : vec3(0.6));
    vec4 tube = rimTube3(uv, edge, 0.3 * tint, 1.15 * tint + 0.05, vec3(1.0), 0.9, 0.35, 0.55);
    vec4 res = over(tube, r);

    // Both shadows fall right of and below the figure.
    float sh = 0.55 * smoothstep(0.05, 0.55, field(uv + vec2(-0.02, 0.032)).b)
             + 0.35 * smoothstep(0.3, 0.6, field(uv + vec2(-0.004, 0.006)).b);
    return over(res, vec4(0.0, 0.0, 0.0, clamp(sh * shadow, 0.0, 0.9) * (1.0 - res.a)));
}

// --- Overlays -------------------------------------------------------------------

// Lays a premultiplied overlay onto a straight colour and its alpha, in place;
// soft edges stay right over transparent areas.
void hudOver(inout vec3 col, inout float alpha, vec4 hud)
{
    float na = hud.a + alpha * (1.0 - hud.a);
    if (na > 1e-4) col = (hud.rgb + col * alpha * (1.0 - hud.a)) / na;
    alpha = na;
}
