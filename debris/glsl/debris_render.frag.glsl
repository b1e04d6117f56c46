#version 410 core
// The debris layer's last pass: the pieces projected with a simple
// perspective, shaped and shaded by the material, lit like objects in the
// room around the picture and composited in three layers with it: pieces and
// glow behind the picture (seen only where it is transparent) with a contact
// shadow on the floor, the picture, then pieces and glow in front of it.
// Writes every pixel as valid premultiplied colour, straight to the host.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D fxTex;     // the effect's picture of this frame, premultiplied
uniform sampler2D atlasTex;  // a tile per piece: the patch it broke off
uniform sampler2D s0Tex;     // position x, y, velocity x, y
uniform sampler2D s1Tex;     // life, gravity, angle, spin
uniform sampler2D s2Tex;     // size, phase, spawned, life scale
uniform sampler2D s3Tex;     // depth z, depth velocity, tilt, tilt speed
// One texel per DEBRIS_BIN_TILE x DEBRIS_BIN_TILE pixels of the output: bit
// i (word i / 32 of rgb) set when piece i can reach a pixel of that tile.
uniform usampler2D binTex;
uniform vec2 outSize;        // the output's size in pixels
uniform float aspect, ptime, mLife, lastDt;
uniform float mStretch, mExpand, mTwinkle, mAdditive, mQuant, mFlutA, mFlutW;
uniform int mShape;          // DEBRIS_SHAPE_*

const vec2 kTiles = vec2(float(DEBRIS_ATLAS_COLUMNS), float(DEBRIS_ATLAS_ROWS));
const vec3 kKeyLight = vec3(-0.4472, 0.6202, 0.6202);
const vec3 kView = vec3(0.0, 0.0, 1.0);
// The floor's height in the picture.
const float kFloor = 0.03;
const float kPi = 3.14159;

// Straight colour of a premultiplied one; d where it is (nearly) transparent.
vec3 unpm(vec4 c, vec3 d) { return c.a > 1e-3 ? c.rgb / c.a : d; }

float satan(float y, float x) { return abs(x) + abs(y) < 1e-20 ? 0.0 : atan(y, x); }

vec4 atlasAt(vec2 tile, vec2 p) { return texture(atlasTex, (tile + p) / kTiles); }

float highlight(vec3 n, float power) { return pow(max(dot(reflect(-kKeyLight, n), kView), 0.0), power); }

// Contact shadow: a soft dark ellipse on the floor under low pieces, from
// every piece whether or not it reaches the fragment. A loop of its own that
// runs only in the bottom rows: a software renderer runs both sides of a
// branch, but a loop whose count is zero for a whole group of fragments
// costs nothing.
float contactShadow(vec2 P)
{
    float floorShadow = 0.0;
    int shadowPieces = uv.y < 0.08 ? DEBRIS_PIECES : 0;
    for (int i = 0; i < shadowPieces; ++i) {
        vec4 s0 = texelFetch(s0Tex, ivec2(i, 0), 0);
        float hgt = s0.y - kFloor;
        if (hgt < 0.2) {
            float z = texelFetch(s3Tex, ivec2(i, 0), 0).r;
            SeenPiece seen = seePiece(s0, texelFetch(s2Tex, ivec2(i, 0), 0).r, z, aspect);
            float sz0 = seen.size;
            float alive = texelFetch(s1Tex, ivec2(i, 0), 0).r >= 0.001 ? 1.0 : 0.0;
            vec2 sp = vec2(P.x - seen.centre.x, (P.y - kFloor) * 5.0);
            floorShadow = max(floorShadow, exp(-dot(sp, sp) / max(2.0 * sz0 * sz0, 1e-6))
                                               * exp(-max(hgt, 0.0) * 12.0) * alive * 0.5);
        }
    }
    return floorShadow;
}

// One live piece as this fragment sees it.
struct View {
    int index;
    float life, age, phase, z, height;
    float endBlend;  // 0 until the last half of its life, then up to 1: the melt
    vec2 velocity;   // on the screen, aspect space
    float speed;
    float size;      // drawn radius: grown over its life and by the melt
    float sizeSafe;  // the same, kept from 0
    float blurLen;   // the way it moves during the shutter, in sizes
    vec2 dp;         // from its centre to the fragment, after flutter, blur and snap
    float ca, sa;    // cos and sin of its angle
    float ct, st;    // cos and sin of its tilt
    float fore;      // its width seen across the tilt
    vec2 l;          // the fragment in the piece's own frame, in sizes
    vec2 lf;         // the same with the tilt's foreshortening undone
};

// Piece i as the fragment at P sees it; false when the piece is dead or
// the fragment lies beyond its reach.
bool viewPiece(int i, vec2 P, out View v)
{
    vec4 s0 = texelFetch(s0Tex, ivec2(i, 0), 0);
    vec4 s2 = texelFetch(s2Tex, ivec2(i, 0), 0);
    vec4 s3 = texelFetch(s3Tex, ivec2(i, 0), 0);
    float size = s2.r, z = s3.r;

    SeenPiece seen = seePiece(s0, size, z, aspect);
    float persp = seen.persp;
    vec2 cp = seen.centre;
    vec2 vP = seen.velocity;
    float spd = seen.speed;
    float sz0 = seen.size;
    vec2 dp0 = P - cp;

    if (length(dp0) > pieceReach(seen, lastDt, mStretch, mExpand, mFlutA)) return false;
    vec4 s1 = texelFetch(s1Tex, ivec2(i, 0), 0);
    float life = s1.r;
    if (life <= 0.0) return false;

    v.index = i;
    v.life = life;
    v.z = z;
    v.height = s0.y;
    v.velocity = vP;
    v.speed = spd;
    float age = (1.0 - life) * mLife;
    float ph = s2.g;
    v.age = age;
    v.phase = ph;
    float endB = 1.0 - smoothstep(0.0, 0.5, life);
    v.endBlend = endB;
    float sz = sz0 * (1.0 + mExpand * (1.0 - life)) * (1.0 + 0.35 * endB);
    v.size = sz;
    // A piece of zero size still reaches a few pixels along its motion;
    // keep the divisions below finite there.
    float szSafe = max(sz, 1e-6);
    v.sizeSafe = szSafe;

    vec2 dp = dp0 - vec2(mFlutA / max(mFlutW, 1e-3) * sin(mFlutW * age + ph), 0.0) * persp;

    // Motion blur over one frame of shutter: squash along the motion.
    float blurLen = spd * lastDt * 0.5 / max(sz, 1e-4);
    v.blurLen = blurLen;
    if (spd > 1e-4 && mShape != DEBRIS_SHAPE_DROP && mShape != DEBRIS_SHAPE_SPARK) {
        vec2 e = vP / spd;
        dp -= e * dot(dp, e) * (1.0 - 1.0 / (1.0 + blurLen));
    }

    if (mQuant > 0.5) {
        float q = max(sz, 0.004);
        dp = P - (floor(cp / q) + 0.5) * q;
    }
    v.dp = dp;

    float a = s1.b + (mFlutW > 0.0 ? 0.7 * sin(mFlutW * age + 1.3 * ph) : 0.0);
    float t = s3.b + (mFlutW > 0.0 ? 0.9 * sin(0.7 * mFlutW * age + ph) : 0.0);
    float ca = cos(a), sa = sin(a);
    float ct = cos(t), st = sin(t);
    v.ca = ca;
    v.sa = sa;
    v.ct = ct;
    v.st = st;
    float fore = max(abs(ct), mShape == DEBRIS_SHAPE_LEAF ? 0.38 : 0.2);
    v.fore = fore;
    vec2 l = vec2(ca * dp.x + sa * dp.y, -sa * dp.x + ca * dp.y) / szSafe;
    v.l = l;
    v.lf = vec2(l.x / fore, l.y);
    return true;
}

// How much of the fragment a piece covers, by its shape alone.
struct Coverage {
    float m;
    float emissive;  // the share drawn as light
    float thick;     // towards the rim: the piece's cut edge
    vec2 q;          // drop, spark and pixel: the fragment along and across the motion, in sizes
};

// The coverage of the fragment by the piece; false for a pixel that is
// blinked off in this step.
bool coverage(View v, out Coverage cover)
{
    vec2 l = v.l, lf = v.lf, dp = v.dp;
    float ph = v.phase, fore = v.fore, szSafe = v.sizeSafe, spd = v.speed;
    float emissive = 0.0, thick = 0.0;
    float m;
    vec2 q = vec2(0.0);
    if (mShape == DEBRIS_SHAPE_FLAKE) {  // with a ragged rim
        float th = satan(lf.y, lf.x);
        float rr = 0.72 + 0.14 * sin(3.0 * th + ph) + 0.08 * sin(5.0 * th + 1.7 * ph);
        float r = length(lf);
        m = 1.0 - smoothstep(rr - 0.06, rr, r);
        thick = 0.35 * smoothstep(rr - 0.12 - (1.0 - fore) * 0.25, rr - 0.04, r);
    } else if (mShape == DEBRIS_SHAPE_POLYGON) {  // of 3 to 5 sides
        float nn = 3.0 + floor(fract(ph * 0.37) * 3.0);
        float th = satan(lf.y, lf.x) + ph;
        float rp = cos(kPi / nn) / cos(mod(th, 6.28318 / nn) - kPi / nn);
        float r = length(lf);
        m = 1.0 - smoothstep(0.82 * rp - 0.03, 0.82 * rp, r);
        thick = smoothstep(0.82 * rp - 0.1 - (1.0 - fore) * 0.35, 0.82 * rp - 0.02, r);
    } else if (mShape == DEBRIS_SHAPE_LEAF) {
        float w = 0.42 * pow(max(1.0 - lf.y * lf.y, 0.0), 0.7);
        m = (1.0 - smoothstep(w - 0.05, w, abs(lf.x))) * (abs(lf.y) <= 1.0 ? 1.0 : 0.0);
        thick = 0.25 * smoothstep(w - 0.1, w - 0.02, abs(lf.x));
    } else if (mShape == DEBRIS_SHAPE_DROP) {  // stretched along its motion
        vec2 e = spd > 1e-4 ? v.velocity / spd : vec2(0.0, -1.0);
        q = vec2(dot(dp, e), e.x * dp.y - e.y * dp.x) / szSafe;
        q.x /= 1.0 + mStretch * spd * 8.0 + v.blurLen;
        m = 1.0 - smoothstep(0.85, 1.0, length(q));
    } else if (mShape == DEBRIS_SHAPE_CLOUD) {  // of three rolling lobes
        float rot = v.age * (0.6 + 0.4 * fract(ph));
        vec2 o1 = 0.45 * vec2(cos(ph + rot), sin(ph + rot));
        vec2 o2 = 0.4 * vec2(cos(1.7 * ph - rot), sin(1.7 * ph - rot));
        vec2 d1 = l - o1, d2 = l - o2;
        m = 0.32 * (exp(-2.2 * dot(l, l)) + 0.7 * exp(-3.0 * dot(d1, d1)) + 0.6 * exp(-3.5 * dot(d2, d2)));
        emissive = mAdditive;
    } else if (mShape == DEBRIS_SHAPE_GLOW) {  // with a four-pointed cross
        float tw = 0.55 + 0.45 * sin(ptime * (14.0 + 10.0 * fract(ph)) + 5.0 * ph);
        m = (exp(-14.0 * dot(l, l))
             + 0.5 * (exp(-22.0 * abs(l.x)) * exp(-1.5 * l.y * l.y) + exp(-22.0 * abs(l.y)) * exp(-1.5 * l.x * l.x)))
            * mix(1.0, tw, mTwinkle);
        emissive = 1.0;
    } else if (mShape == DEBRIS_SHAPE_SPARK) {  // a streak trailing behind its head
        vec2 e = spd > 1e-4 ? v.velocity / spd : vec2(0.0, 1.0);
        q = vec2(dot(dp, e), e.x * dp.y - e.y * dp.x) / szSafe;
        float len = 1.0 + mStretch * spd * 14.0 + v.blurLen;
        float along = clamp(q.x / len, -1.0, 0.3);
        m = exp(-6.0 * q.y * q.y) * smoothstep(-1.0, -0.2, along) * (1.0 - smoothstep(0.0, 0.3, q.x / len))
            * mix(1.0, 0.7 + 0.3 * sin(30.0 * ptime + 7.0 * ph), mTwinkle);
        emissive = 1.0;
    } else if (mShape == DEBRIS_SHAPE_GRAIN) {
        m = 1.0 - smoothstep(0.7, 1.0, length(l));
    } else {  // DEBRIS_SHAPE_PIXEL, blinking at 15 steps a second
        if (h21(vec2(float(v.index), floor(ptime * 15.0))) < 0.18) return false;
        q = dp / szSafe;
        float mx = max(abs(q.x), abs(q.y));
        m = mx <= 0.7 ? 1.0 : 0.0;
        thick = mx >= 0.55 ? 0.4 : 0.0;
    }

    float life = v.life, endB = v.endBlend;
    if (mShape == DEBRIS_SHAPE_CLOUD) m /= (1.0 + mExpand * (1.0 - life)) * (1.0 + mExpand * (1.0 - life));
    if (mShape == DEBRIS_SHAPE_GLOW) m += 0.18 / (1.0 + 10.0 * dot(l, l));

    // End of life: the shape melts into a shrinking soft blob.
    float blob = 0.85 * exp(-1.6 * dot(lf, lf));
    m = mix(m, min(m, blob) + 0.35 * blob, endB) * (1.0 - 0.85 * endB);

    // Depth of field thins pieces away from the body's plane.
    float dof = clamp(abs(v.z) * 0.35, 0.0, 0.6);
    m *= 1.0 - 0.35 * dof;

    m *= smoothstep(0.0, 0.3, life) / (1.0 + 0.3 * v.blurLen);
    cover.m = m;
    cover.emissive = emissive;
    cover.thick = thick;
    cover.q = q;
    return true;
}

// The picture around the fragment, as the room that lights the pieces.
vec3 environment()
{
    vec4 envS = texture(fxTex, uv + vec2(0.05 / aspect, 0.0)) + texture(fxTex, uv - vec2(0.05 / aspect, 0.0))
                + texture(fxTex, uv + vec2(0.0, 0.05)) + texture(fxTex, uv - vec2(0.0, 0.05));
    return unpm(envS * 0.25, vec3(0.0)) * min(envS.a * 0.25 + 0.15, 1.0);
}

// A piece's colour under the fragment, from its patch in the atlas, and the
// surface the light falls on.
struct Surface {
    vec4 colour;     // premultiplied
    vec3 normal;
    float diffuse;   // the key light's share
    float backside;  // dimmer when the piece shows its back
};

Surface surface(View v, Coverage cover, vec3 env)
{
    Surface s;
    s.normal = normalize(vec3(v.ca * v.st, v.sa * v.st, v.ct));
    s.diffuse = abs(dot(s.normal, kKeyLight));
    s.backside = v.ct < 0.0 ? 0.62 : 1.0;

    int i = v.index;
    vec2 lf = v.lf, q = cover.q;
    vec2 tile = vec2(float(i % DEBRIS_ATLAS_COLUMNS), float(i / DEBRIS_ATLAS_COLUMNS));
    vec2 tuv = clamp(lf * 0.5 + 0.5, 0.02, 0.98);
    vec2 centre = vec2(0.5);
    vec4 c;
    if (mShape == DEBRIS_SHAPE_FLAKE) {
        c = atlasAt(tile, tuv);
    } else if (mShape == DEBRIS_SHAPE_POLYGON) {
        c = atlasAt(tile, tuv);
        c.rgb += 0.3 * cover.thick * c.a;  // a lit cut edge
    } else if (mShape == DEBRIS_SHAPE_LEAF) {
        c = atlasAt(tile, tuv);
        c.rgb *= 0.85 + 0.3 * smoothstep(-0.4, 0.4, lf.x);
        c.rgb += vec3(0.12, 0.14, 0.05) * exp(-90.0 * lf.x * lf.x) * c.a;  // the midrib
    } else if (mShape == DEBRIS_SHAPE_DROP) {  // a glassy sphere: body colour, rim of the room, highlight
        vec3 body = unpm(atlasAt(tile, centre), vec3(0.6));
        vec3 nd = vec3(0.9 * q, sqrt(max(1.0 - 0.81 * dot(q, q), 0.0)));
        float fr = pow(1.0 - nd.z, 3.0);
        vec3 colour = mix(body * 1.05 + 0.08, env + body * 0.6 + 0.25, fr) + 1.6 * highlight(nd, 50.0);
        c = vec4(colour, 0.85 + 0.15 * fr);
        s.normal = nd;
        s.diffuse = 1.0;
        s.backside = 1.0;
    } else if (mShape == DEBRIS_SHAPE_CLOUD) {
        c = vec4(unpm(atlasAt(tile, clamp(v.l * 0.15 + 0.5, 0.02, 0.98)), vec3(0.5)), 1.0);
    } else if (mShape == DEBRIS_SHAPE_GLOW) {
        c = vec4(mix(unpm(atlasAt(tile, centre), vec3(1.0)), vec3(1.0), 0.35) * 1.6, 1.0);
    } else if (mShape == DEBRIS_SHAPE_SPARK) {  // white, then orange, then red as it cools
        float cool = smoothstep(0.0, 1.0, v.age / max(mLife, 1e-3));
        vec3 hot = mix(unpm(atlasAt(tile, centre), vec3(1.0, 0.7, 0.3)), vec3(1.0, 0.95, 0.8), 0.4) * 1.8;
        c = vec4(mix(hot, vec3(1.0, 0.35, 0.08), 0.6 * cool), 1.0);
    } else if (mShape == DEBRIS_SHAPE_GRAIN) {
        c = vec4(unpm(atlasAt(tile, centre), vec3(0.7)) * (0.8 + 0.4 * h21(vec2(float(i), 3.0))), 1.0);
    } else {  // DEBRIS_SHAPE_PIXEL
        c = atlasAt(tile, clamp(q * 0.5 + 0.5, 0.02, 0.98));
    }
    s.colour = c;
    return s;
}

// Lit like an object in the room: key light, the picture around it as
// environment, and the floor's bounce near the bottom; light and drops
// bring their own. Then every piece a shade of its own, far ones dimmer.
vec4 light(View v, Coverage cover, Surface s, vec3 env)
{
    vec4 c = s.colour;
    bool shiny = mShape == DEBRIS_SHAPE_POLYGON || mShape == DEBRIS_SHAPE_DROP || mShape == DEBRIS_SHAPE_PIXEL;
    if (cover.emissive < 0.5 && mShape != DEBRIS_SHAPE_DROP) {
        vec3 albedo = unpm(c, vec3(0.5));
        float nearFloor = exp(-max(v.height - kFloor, 0.0) * 10.0);
        vec3 floorBounce = unpm(texture(fxTex, vec2(uv.x, 0.04)), env) * 0.25 * nearFloor;
        vec3 colour = albedo * (0.34 + 0.8 * s.diffuse) * s.backside + env * albedo * 0.45 + floorBounce * albedo;
        colour = mix(colour, colour * 0.55, cover.thick);
        if (shiny) colour += 0.8 * highlight(s.normal, 40.0);
        c = vec4(min(colour, vec3(1.0)) * c.a, c.a);
    }

    c.rgb *= 0.72 + 0.56 * fract(v.phase * 3.17);  // variety
    if (v.z > 0.0) c.rgb *= 1.0 - clamp(0.18 * v.z, 0.0, 0.45);  // far pieces are dimmer
    return c;
}

// The pieces and their glow, in front of the picture and behind it.
struct Layers {
    vec4 front, back;
    vec3 glowFront, glowBack;
};

void addPiece(inout Layers layers, vec4 c, Coverage cover, float z)
{
    float m = cover.m, emissive = cover.emissive;
    bool inFront = z < -0.05;
    if (emissive > 0.0) {
        vec3 glow = c.rgb * m * emissive;
        if (inFront) layers.glowFront += glow; else layers.glowBack += glow;
        c *= 1.0 - emissive;
    }
    vec4 cm = c * m;
    if (inFront) layers.front = cm + layers.front * (1.0 - cm.a);
    else layers.back = cm + layers.back * (1.0 - cm.a);
}

// Behind: the pieces, their glow and the floor's shadow; then the picture;
// then the pieces and glow in front. Valid premultiplied colour.
vec4 composite(vec4 f, Layers layers, float floorShadow)
{
    vec3 glowB = layers.glowBack, glowF = layers.glowFront;
    vec4 gB = vec4(glowB, clamp(max(glowB.r, max(glowB.g, glowB.b)), 0.0, 1.0));
    vec4 gF = vec4(glowF, clamp(max(glowF.r, max(glowF.g, glowF.b)), 0.0, 1.0));
    vec4 behind = layers.back + gB * (1.0 - layers.back.a);
    behind += vec4(0.0, 0.0, 0.0, floorShadow) * (1.0 - behind.a);
    vec4 res = f + behind * (1.0 - f.a);
    vec4 infront = layers.front + gF * (1.0 - layers.front.a);
    vec4 o = infront + res * (1.0 - infront.a);
    o.a = clamp(o.a, 0.0, 1.0);
    return vec4(clamp(o.rgb, vec3(0.0), vec3(o.a)), o.a);
}

void main()
{
    vec4 f = texture(fxTex, uv);
    vec2 P = vec2(uv.x * aspect, uv.y);
    Layers layers = Layers(vec4(0.0), vec4(0.0), vec3(0.0), vec3(0.0));
    float floorShadow = contactShadow(P);

    // The pieces that can reach this fragment's tile, in ascending order so
    // that a higher index ends up on top: the loop runs once per piece of
    // the tile, not once for every piece.
    ivec2 tile = min(ivec2(uv * outSize) / DEBRIS_BIN_TILE, textureSize(binTex, 0) - 1);
    uvec4 bins = texelFetch(binTex, tile, 0);
    for (int word = 0; word < DEBRIS_BIN_WORDS; ++word) {
        uint pending = bins[word];
        while (pending != 0u) {
            int i = word * 32 + findLSB(pending);
            pending &= pending - 1u;

            View v;
            if (!viewPiece(i, P, v)) continue;
            // Coverage first: it depends on the piece's shape alone, and most
            // fragments within a piece's reach lie outside its shape, so they
            // are skipped before any picture or atlas read.
            Coverage cover;
            if (!coverage(v, cover) || cover.m <= 0.001) continue;
            vec3 env = environment();
            addPiece(layers, light(v, cover, surface(v, cover, env), env), cover, v.z);
        }
    }

    fragColor = composite(f, layers, floorShadow);
}
