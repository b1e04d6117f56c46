#version 410 core
// One time step of every debris piece. Drawn four times into
// DEBRIS_PIECES x 1 targets
// with the same inputs: each draw computes the whole step and keeps the
// texture that `stage` names. Live pieces fly under drag, gravity and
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

// Gradient of the wide mask blur: it rises into the body.
vec2 wideGradient(vec2 p)
{
    const float e = 0.004;
    return vec2(texture(fieldTex, p + vec2(e, 0.0)).b - texture(fieldTex, p - vec2(e, 0.0)).b,
                texture(fieldTex, p + vec2(0.0, e)).b - texture(fieldTex, p - vec2(0.0, e)).b);
}

void main()
{
    int i = int(gl_FragCoord.x);
    float fi = float(i);
    vec4 s0 = texelFetch(s0Tex, ivec2(i, 0), 0);
    vec4 s1 = texelFetch(s1Tex, ivec2(i, 0), 0);
    vec4 s2 = texelFetch(s2Tex, ivec2(i, 0), 0);
    vec4 s3 = texelFetch(s3Tex, ivec2(i, 0), 0);

    vec2 pos = s0.xy, vel = s0.zw;
    float life = s1.x, grav = s1.y, angle = s1.z, spin = s1.w;
    float size = s2.x, phase = s2.y, spawned = 0.0;
    float lifeScale = s2.w > 0.1 ? s2.w : 1.0;
    float z = s3.x, vz = s3.y, tilt = s3.z, tiltSpeed = s3.w;
    vec2 toAspect = vec2(aspect, 1.0);
    vec2 fromAspect = vec2(1.0 / aspect, 1.0);

    if (life > 0.0) {
        // Drag and gravity, solved exactly over the step: bigger pieces
        // keep their speed longer and so fall faster.
        float sizeMid = (mSizeMin + mSizeMax) * 0.5;
        float tau = mTau * clamp(size / max(sizeMid, 1e-4), 0.35, 2.8);
        float k = exp(-dt / tau);
        vec2 g = vec2(0.0, -grav * tau);
        vec2 vStart = vel;
        vel = g + (vStart - g) * k;
        pos += g * dt + (vStart - g) * tau * (1.0 - k);
        vel += vec2(h21(vec2(fi, seed)) - 0.5, h21(vec2(seed, fi + 5.0)) - 0.5) * mTurb * fromAspect
               * sqrt(dt) * 4.0;

        // The moving body, in aspect space so that its normal is true.
        float age = (1.0 - life) * mLife;
        if (mCollide > 0.0 && age > 0.08 && abs(z) < 0.28) {
            vec4 field = texture(fieldTex, pos);
            if (field.r > 0.5) {
                vec2 gP = wideGradient(pos) / toAspect;
                float gLen = length(gP);
                if (gLen > 1e-6) {
                    vec2 n = -gP / gLen;
                    vec2 vP = vel * toAspect;
                    vec2 bP = texture(physTex, pos).rg * 1.6 * toAspect;
                    vec2 vr = vP - bP;
                    float vn = dot(vr, n);
                    if (vn < 0.0) {
                        vec2 vt = vr - vn * n;
                        float r = mRest * mCollide, f = mFric * mCollide;
                        vr = -r * vn * n + vt * (1.0 - f);
                        spin += (vt.x * n.y - vt.y * n.x) * 40.0 * f;
                        tiltSpeed += abs(vn) * 6.0 * f;
                        vel = (bP + vr) * fromAspect;
                    }
                    float pen = max((field.g - 0.5) * 0.03, 0.0) + 0.004;
                    pos += n * fromAspect * pen * mCollide;
                }
            }
        }

        // The floor: bounce, settle, slide to a stop and lie down flat.
        if (mFloor > 0.5 && mCollide > 0.0 && grav > 0.05) {
            float fy = 0.03 + size * 0.5;
            if (pos.y < fy) {
                pos.y = fy;
                if (vel.y < 0.0) {
                    vel.y = -vel.y * mRest;
                    if (vel.y < 0.06) vel.y = 0.0;
                    vel.x *= 1.0 - mFric * 0.7;
                    spin *= 0.4;
                    tiltSpeed *= 0.3;
                }
                vel.x *= exp(-dt * 6.0 * mFric);
                tilt += (round(tilt / 3.14159) * 3.14159 - tilt) * 0.25;
            }
        }

        // The frame sides.
        if (mCollide > 0.0) {
            if (pos.x < 0.0 && vel.x < 0.0) {
                pos.x = 0.0;
                vel.x = -vel.x * mRest;
            }
            if (pos.x > 1.0 && vel.x > 0.0) {
                pos.x = 1.0;
                vel.x = -vel.x * mRest;
            }
        }

        vz *= k;
        z = clamp(z + vz * dt, -1.1, 3.0);
        angle += spin * dt;
        spin *= exp(-dt / 1.5);
        tilt += tiltSpeed * dt;
        tiltSpeed *= exp(-dt / 2.0);

        life -= dt / (mLife * lifeScale);
        if (pos.x < -0.2 || pos.x > 1.2 || pos.y < -0.2 || pos.y > 1.35) life = 0.0;
    } else if (h21(vec2(fi, seed)) < min(amount * 0.6 * mSpawn, 0.95)) {
        // Born at the first of 24 random points that lies on a fast-moving
        // edge of the body.
        for (int k = 0; k < 24; ++k) {
            float fk = float(k);
            vec2 c = vec2(h21(vec2(fi * 1.37 + fk, seed * 1.1)),
                          h21(vec2(fk * 2.11 + fi, seed * 1.7 + 3.0)));
            vec2 bv = texture(physTex, c).rg * 1.6;
            float speed = length(bv * toAspect);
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

            pos = c;
            z = 0.0;
            life = 1.0;
            angle = 0.0;
            tilt = 0.0;
            vec2 inherited = bv * mInherit * inertia;
            if (drip) {
                vel = vec2(0.0, -0.05);
                vz = 0.0;
            } else {
                vel = inherited + nout * mPop * (0.6 + 0.8 * hh.z) * (0.5 + strong) * fromAspect * inertia
                      + (hh.xy - 0.5) * vec2(0.14 / aspect, 0.14) * (0.5 + strong);
                // Some fly towards the camera, some away.
                vz = (hh.w - 0.5) * 2.0 * (mPop * 1.8 + 0.15) * (0.4 + strong) * inertia;
            }
            grav = (mG >= 0.0 && mG < 0.5) ? 0.02 + 0.12 * hh.x : mG * (0.8 + 0.4 * hh.x);
            spin = (hh.y - 0.5) * 2.0 * mSpin * (0.5 + strong);
            tiltSpeed = (hh.z - 0.5) * 2.0 * (mSpin * 1.2 + 0.4) * (0.4 + strong);

            float sMid = (mSizeMin + mSizeMax) * 0.5;
            float target = mSizeBy >= 0.0 ? mSizeMax : mSizeMin;
            size = clamp(mix(sMid, target, strong * abs(mSizeBy)) * (0.65 + 0.7 * hh.z)
                             * exp((hh.w - 0.5) * 1.9),
                         mSizeMin * 0.4, mSizeMax * 2.0);
            // Light pieces are flung harder, heavy ones lag.
            float massK = clamp(size / max(sMid, 1e-4), 0.4, 2.5);
            if (!drip) vel = (vel - inherited) / sqrt(massK) + inherited * (0.7 + 0.6 * fract(hh.y * 5.3));

            lifeScale = 0.6 + 0.8 * fract(hh.x * 7.31 + hh.w);
            phase = hh.x * 97.0;
            spawned = 1.0;
            break;
        }
    }

    if (stage < 0.5)
        fragColor = vec4(pos, vel);
    else if (stage < 1.5)
        fragColor = vec4(max(life, 0.0), grav, angle, spin);
    else if (stage < 2.5)
        fragColor = vec4(size, phase, spawned, lifeScale);
    else
        fragColor = vec4(z, vz, tilt, tiltSpeed);
}
