#version 410 core
// One time step of every debris piece. Drawn four times into DEBRIS_PIECES x 1
// targets with the same inputs: each draw computes the whole step and keeps
// the texture that `stage` names. Live pieces fly under drag, gravity and
// turbulence, bounce off the moving body, the floor and the frame sides, and
// age; dead ones may be born again at a fast-moving edge of the body.
//
// Units: positions in the picture's 0..1 coordinates (origin bottom left),
// velocities per second, gravity positive downwards, size a radius in
// picture heights, depth z 0 at the body and negative towards the camera.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D fxTex;      // this frame's picture; alpha is where pieces may break off
uniform sampler2D s0Tex;      // position, velocity
uniform sampler2D s1Tex;      // life, gravity, angle, spin
uniform sampler2D s2Tex;      // size, phase, spawned, life scale
uniform sampler2D s3Tex;      // depth, depth velocity, tilt, tilt speed
uniform sampler2D physTex;    // rg: body velocity
uniform sampler2D fieldTex;   // r mask, g soft, b wide
uniform sampler2D motionTex;  // r: motion trail
uniform float useMotion;
uniform float dt;
uniform float amount;
uniform float inertia;
uniform float seed;
uniform float stage;
uniform float aspect;
uniform float mCollide, mFloor;
uniform float mG, mTau, mInherit, mPop, mSpin, mLife, mSizeMin, mSizeMax, mSpawn, mDrip, mTurb,
    mSizeBy, mRest, mFric;

// The body's velocity field holds velocities at this fraction of their size.
const float kBodyVelocityScale = 1.6;
// A dead piece tries this many random points of the picture to be born at.
const int kBirthCandidates = 24;
// The floor's height in the picture.
const float kFloor = 0.03;
const float kPi = 3.14159;

// One piece's state, as the four state textures hold it.
struct Piece {
    vec2 pos, vel;
    float life, grav, angle, spin;
    float size, phase, spawned, lifeScale;
    float z, vz, tilt, tiltSpeed;
};

Piece readPiece(int i)
{
    vec4 s0 = texelFetch(s0Tex, ivec2(i, 0), 0);
    vec4 s1 = texelFetch(s1Tex, ivec2(i, 0), 0);
    vec4 s2 = texelFetch(s2Tex, ivec2(i, 0), 0);
    vec4 s3 = texelFetch(s3Tex, ivec2(i, 0), 0);
    Piece p;
    p.pos = s0.xy;
    p.vel = s0.zw;
    p.life = s1.x;
    p.grav = s1.y;
    p.angle = s1.z;
    p.spin = s1.w;
    p.size = s2.x;
    p.phase = s2.y;
    p.spawned = 0.0;
    p.lifeScale = s2.w > 0.1 ? s2.w : 1.0;
    p.z = s3.x;
    p.vz = s3.y;
    p.tilt = s3.z;
    p.tiltSpeed = s3.w;
    return p;
}

vec2 toAspect() { return vec2(aspect, 1.0); }
vec2 fromAspect() { return vec2(1.0 / aspect, 1.0); }

// Gradient of the wide mask blur: it rises into the body.
vec2 wideGradient(vec2 p)
{
    const float e = 0.004;
    return vec2(texture(fieldTex, p + vec2(e, 0.0)).b - texture(fieldTex, p - vec2(e, 0.0)).b,
                texture(fieldTex, p + vec2(0.0, e)).b - texture(fieldTex, p - vec2(0.0, e)).b);
}

// Drag and gravity, solved exactly over the step, and a kick of turbulence:
// bigger pieces keep their speed longer and so fall faster. Returns the share
// of its speed the piece keeps over the step.
float fly(inout Piece p, float fi)
{
    float sizeMid = (mSizeMin + mSizeMax) * 0.5;
    float tau = mTau * clamp(p.size / max(sizeMid, 1e-4), 0.35, 2.8);
    float keep = exp(-dt / tau);
    vec2 g = vec2(0.0, -p.grav * tau);
    vec2 vStart = p.vel;
    p.vel = g + (vStart - g) * keep;
    p.pos += g * dt + (vStart - g) * tau * (1.0 - keep);
    p.vel += vec2(h21(vec2(fi, seed)) - 0.5, h21(vec2(seed, fi + 5.0)) - 0.5) * mTurb * fromAspect()
             * sqrt(dt) * 4.0;
    return keep;
}

// The moving body, in aspect space so that its normal is true: a piece
// inside it bounces off its edge and is pushed back out.
void collideWithBody(inout Piece p)
{
    float age = (1.0 - p.life) * mLife;
    if (!(mCollide > 0.0 && age > 0.08 && abs(p.z) < 0.28)) return;
    vec4 field = texture(fieldTex, p.pos);
    if (!(field.r > 0.5)) return;
    vec2 gP = wideGradient(p.pos) / toAspect();
    float gLen = length(gP);
    if (!(gLen > 1e-6)) return;
    vec2 n = -gP / gLen;
    vec2 vP = p.vel * toAspect();
    vec2 bP = texture(physTex, p.pos).rg * kBodyVelocityScale * toAspect();
    vec2 vr = vP - bP;
    float vn = dot(vr, n);
    if (vn < 0.0) {
        vec2 vt = vr - vn * n;
        float r = mRest * mCollide, f = mFric * mCollide;
        vr = -r * vn * n + vt * (1.0 - f);
        p.spin += (vt.x * n.y - vt.y * n.x) * 40.0 * f;
        p.tiltSpeed += abs(vn) * 6.0 * f;
        p.vel = (bP + vr) * fromAspect();
    }
    float pen = max((field.g - 0.5) * 0.03, 0.0) + 0.004;
    p.pos += n * fromAspect() * pen * mCollide;
}

// The floor: bounce, settle, slide to a stop and lie down flat.
void collideWithFloor(inout Piece p)
{
    if (!(mFloor > 0.5 && mCollide > 0.0 && p.grav > 0.05)) return;
    float fy = kFloor + p.size * 0.5;
    if (!(p.pos.y < fy)) return;
    p.pos.y = fy;
    if (p.vel.y < 0.0) {
        p.vel.y = -p.vel.y * mRest;
        if (p.vel.y < 0.06) p.vel.y = 0.0;
        p.vel.x *= 1.0 - mFric * 0.7;
        p.spin *= 0.4;
        p.tiltSpeed *= 0.3;
    }
    p.vel.x *= exp(-dt * 6.0 * mFric);
    p.tilt += (round(p.tilt / kPi) * kPi - p.tilt) * 0.25;
}

// The frame sides.
void collideWithSides(inout Piece p)
{
    if (!(mCollide > 0.0)) return;
    if (p.pos.x < 0.0 && p.vel.x < 0.0) {
        p.pos.x = 0.0;
        p.vel.x = -p.vel.x * mRest;
    }
    if (p.pos.x > 1.0 && p.vel.x > 0.0) {
        p.pos.x = 1.0;
        p.vel.x = -p.vel.x * mRest;
    }
}

// Depth, spin and tilt over the step, and the piece's life: it dies at the
// end of it or once it has left the picture well behind.
void turnAndAge(inout Piece p, float keep)
{
    p.vz *= keep;
    p.z = clamp(p.z + p.vz * dt, -1.1, 3.0);
    p.angle += p.spin * dt;
    p.spin *= exp(-dt / 1.5);
    p.tilt += p.tiltSpeed * dt;
    p.tiltSpeed *= exp(-dt / 2.0);

    p.life -= dt / (mLife * p.lifeScale);
    if (p.pos.x < -0.2 || p.pos.x > 1.2 || p.pos.y < -0.2 || p.pos.y > 1.35) p.life = 0.0;
}

// Born at the first of the candidate points that lies on a fast-moving edge
// of the body (or, for a liquid, on a slow edge that faces down); stays dead
// when none does.
void beBorn(inout Piece p, float fi)
{
    for (int k = 0; k < kBirthCandidates; ++k) {
        float fk = float(k);
        vec2 c = vec2(h21(vec2(fi * 1.37 + fk, seed * 1.1)),
                      h21(vec2(fk * 2.11 + fi, seed * 1.7 + 3.0)));
        vec2 bv = texture(physTex, c).rg * kBodyVelocityScale;
        float speed = length(bv * toAspect());
        float edge = 1.0 - abs(texture(fieldTex, c).b - 0.5) * 2.0;
        float mot = useMotion > 0.5 ? texture(motionTex, c).r : 1.0;
        if (edge < 0.35 || mot < 0.3 || texture(fxTex, c).a < 0.6) continue;

        vec2 grad = wideGradient(c);
        float gLen = length(grad);
        vec2 nout = gLen > 1e-5 ? -grad / gLen : vec2(0.0);
        // Slow liquid hangs from edges that face down and drips.
        bool drip = mDrip > 0.0 && nout.y < -0.55 && speed < 0.15;
        if (speed < 0.15 && !drip) continue;
        if (drip && h21(vec2(fi + 3.0, seed * 2.3)) > 0.25) continue;

        vec4 hh = vec4(h21(vec2(fi, seed + 7.0)), h21(vec2(fi + 9.0, seed)),
                       h21(vec2(seed, fi * 3.0)), h21(vec2(seed * 0.7, fi + 11.0)));
        float strong = smoothstep(0.15, 1.2, speed);

        p.pos = c;
        p.z = 0.0;
        p.life = 1.0;
        p.angle = 0.0;
        p.tilt = 0.0;
        vec2 inherited = bv * mInherit * inertia;
        if (drip) {
            p.vel = vec2(0.0, -0.05);
            p.vz = 0.0;
        } else {
            p.vel = inherited + nout * mPop * (0.6 + 0.8 * hh.z) * (0.5 + strong) * fromAspect() * inertia
                    + (hh.xy - 0.5) * vec2(0.14 / aspect, 0.14) * (0.5 + strong);
            // Some fly towards the camera, some away.
            p.vz = (hh.w - 0.5) * 2.0 * (mPop * 1.8 + 0.15) * (0.4 + strong) * inertia;
        }
        p.grav = (mG >= 0.0 && mG < 0.5) ? 0.02 + 0.12 * hh.x : mG * (0.8 + 0.4 * hh.x);
        p.spin = (hh.y - 0.5) * 2.0 * mSpin * (0.5 + strong);
        p.tiltSpeed = (hh.z - 0.5) * 2.0 * (mSpin * 1.2 + 0.4) * (0.4 + strong);

        float sMid = (mSizeMin + mSizeMax) * 0.5;
        float target = mSizeBy >= 0.0 ? mSizeMax : mSizeMin;
        p.size = clamp(mix(sMid, target, strong * abs(mSizeBy)) * (0.65 + 0.7 * hh.z)
                           * exp((hh.w - 0.5) * 1.9),
                       mSizeMin * 0.4, mSizeMax * 2.0);
        // Light pieces are flung harder, heavy ones lag.
        float massK = clamp(p.size / max(sMid, 1e-4), 0.4, 2.5);
        if (!drip) p.vel = (p.vel - inherited) / sqrt(massK) + inherited * (0.7 + 0.6 * fract(hh.y * 5.3));

        p.lifeScale = 0.6 + 0.8 * fract(hh.x * 7.31 + hh.w);
        p.phase = hh.x * 97.0;
        p.spawned = 1.0;
        return;
    }
}

void main()
{
    int i = int(gl_FragCoord.x);
    float fi = float(i);
    Piece p = readPiece(i);

    if (p.life > 0.0) {
        float keep = fly(p, fi);
        collideWithBody(p);
        collideWithFloor(p);
        collideWithSides(p);
        turnAndAge(p, keep);
    } else if (h21(vec2(fi, seed)) < min(amount * 0.6 * mSpawn, 0.95)) {
        beBorn(p, fi);
    }

    if (stage < 0.5)
        fragColor = vec4(p.pos, p.vel);
    else if (stage < 1.5)
        fragColor = vec4(max(p.life, 0.0), p.grav, p.angle, p.spin);
    else if (stage < 2.5)
        fragColor = vec4(p.size, p.phase, p.spawned, p.lifeScale);
    else
        fragColor = vec4(p.z, p.vz, p.tilt, p.tiltSpeed);
}
