#version 410 core
// The body's physics, one field texel at a time: optical flow of the mask
// signal gives the body's velocity, and a damped spring driven by its
// acceleration gives the displacement that lets the picture lag behind the
// performer and overshoot when they stop.
//
// Drawn once per frame into two targets: the spring's velocity with this
// frame's small blur and luma of the mask, and the body velocity and the
// displacement.
in vec2 uv;
layout(location = 0) out vec4 springOut;
layout(location = 1) out vec4 physOut;

uniform sampler2D fieldTex;  // this frame's mask field
uniform sampler2D physTex;   // last frame's body velocity (rg) and displacement (ba)
uniform sampler2D physVTex;  // last frame's spring velocity (rg), small blur and luma (b, a)
// The mask signal of this frame's field and of last frame's, in r: the same
// mix of the small blur and the luma that springOut keeps, written with the
// field so that the window below reads one channel, not two.
uniform sampler2D signalNowTex;
uniform sampler2D signalBeforeTex;
uniform vec2 fieldTexel;
uniform float dt;
uniform float warm;  // 0.0 while the pairs hold no history yet, else 1.0
uniform float inertia;

// About 1.6 Hz, damped at a ratio of 0.35: one clear overshoot, then rest.
const float kStiffness = 101.0;
const float kDamping = 2.0 * 0.35 * sqrt(kStiffness);

// The mask signal, 0.75 x the small blur + 0.25 x the luma of the mask
// field: the small blur carries the body's shape, the luma its inner
// structure.

// The flow window's taps all lie on a lattice of half texels around this
// texel, where linear filtering is the mean of at most four texels. So each
// texel's signal is read once into a grid, now at offsets -4..4 (the first
// 81 values) and before at -3..3 (the next 49), and every tap is a mean of
// grid values: the same values as filtered taps for a fraction of the
// texture reads, which is what a software renderer pays for.
const int kNowSide = 9;
const int kBeforeSide = 7;
const int kBeforeStart = kNowSide * kNowSide;
float grid[kNowSide * kNowSide + kBeforeSide * kBeforeSide];

// Linear filtering at (hx, hy) half texels from this texel, from the square
// of `side` x `side` grid values that begins at `start`.
float gridTap(int start, int side, int hx, int hy)
{
    int ax = hx + side - 1, ay = hy + side - 1;
    int x0 = ax >> 1, y0 = ay >> 1;
    int x1 = x0 + (ax & 1), y1 = y0 + (ay & 1);
    return 0.25 * (grid[start + y0 * side + x0] + grid[start + y0 * side + x1]
                   + grid[start + y1 * side + x0] + grid[start + y1 * side + x1]);
}

float signalNow(int hx, int hy) { return gridTap(0, kNowSide, hx, hy); }
float signalBefore(int hx, int hy) { return gridTap(kBeforeStart, kBeforeSide, hx, hy); }

// The outer loops below are written out row by row: with constant indices
// the compiler keeps the grid in registers instead of memory, which about
// halves the pass on a software renderer.

// The grid is read two rows and two columns at a time: textureGather at the
// corner shared by four texels returns the signal of all four in one read.
// Texels beyond the border repeat the border (clamp-to-edge). Gather order:
// w (x0, y0), z (x1, y0), x (x0, y1), y (x1, y1).
#define GATHER_ROWS(tex, start, side, lo, by)                                  \
    for (int bx = 0; bx < (side + 1) / 2; ++bx) {                              \
        vec2 corner = (vec2(here + ivec2(2 * bx + lo, 2 * by + lo)) + 1.0) * e; \
        vec4 s = textureGather(tex, corner, 0);                                \
        int x = 2 * bx, y = 2 * by;                                            \
        grid[start + y * side + x] = s.w;                                      \
        if (x + 1 < side) grid[start + y * side + x + 1] = s.z;                \
        if (y + 1 < side) grid[start + (y + 1) * side + x] = s.x;              \
        if (x + 1 < side && y + 1 < side) grid[start + (y + 1) * side + x + 1] = s.y; \
    }
#define GATHER_NOW_ROWS(by) GATHER_ROWS(signalNowTex, 0, kNowSide, -4, by)
#define GATHER_BEFORE_ROWS(by) GATHER_ROWS(signalBeforeTex, kBeforeStart, kBeforeSide, -3, by)

// One row of the 5 x 5 window, its taps 1.5 texels apart (3 half texels);
// the gradient is the central difference over one texel either side.
#define WINDOW_ROW(j)                                                          \
    for (int i = -2; i <= 2; ++i) {                                            \
        int hx = 3 * i, hy = 3 * j;                                            \
        vec2 g = vec2((signalNow(hx + 2, hy) - signalNow(hx - 2, hy)) / (2.0 * e.x), \
                      (signalNow(hx, hy + 2) - signalNow(hx, hy - 2)) / (2.0 * e.y)); \
        float t = (signalNow(hx, hy) - signalBefore(hx, hy)) / dt;             \
        float w = exp(-float(i * i + j * j) * 0.25);                           \
        Sxx += g.x * g.x * w;                                                  \
        Sxy += g.x * g.y * w;                                                  \
        Syy += g.y * g.y * w;                                                  \
        Sxt += g.x * t * w;                                                    \
        Syt += g.y * t * w;                                                    \
    }

void main()
{
    vec2 e = fieldTexel;
    // This texel of the three fields of the target's size, fetched whole.
    ivec2 texel = ivec2(gl_FragCoord.xy);
    vec4 F = texelFetch(fieldTex, texel, 0);
    vec4 Pp = texelFetch(physTex, texel, 0);
    vec4 Vp = texelFetch(physVTex, texel, 0);

    // While warming up only this frame's signal is kept (every velocity and
    // displacement is zero), so there is no flow to solve.
    if (warm < 0.5) {
        springOut = vec4(0.0, 0.0, F.g, F.a);
        physOut = vec4(0.0);
        return;
    }

    // The pass draws one fragment per texel of a target of the field's size.
    ivec2 here = ivec2(uv / e);
    GATHER_NOW_ROWS(0) GATHER_NOW_ROWS(1) GATHER_NOW_ROWS(2) GATHER_NOW_ROWS(3) GATHER_NOW_ROWS(4)
    GATHER_BEFORE_ROWS(0) GATHER_BEFORE_ROWS(1) GATHER_BEFORE_ROWS(2) GATHER_BEFORE_ROWS(3)

    // Lucas-Kanade: one texel's gradient only gives the flow across an edge,
    // the structure of the whole window gives both axes.
    float Sxx = 0.0, Sxy = 0.0, Syy = 0.0, Sxt = 0.0, Syt = 0.0;
    WINDOW_ROW(-2) WINDOW_ROW(-1) WINDOW_ROW(0) WINDOW_ROW(1) WINDOW_ROW(2)

    // Tikhonov regularisation keeps the solve finite where the window is
    // flat or has a single edge direction.
    float tr = Sxx + Syy;
    float lambda = 0.02 * tr + 0.001;
    float det = (Sxx + lambda) * (Syy + lambda) - Sxy * Sxy;
    vec2 vn = -vec2((Syy + lambda) * Sxt - Sxy * Syt, (Sxx + lambda) * Syt - Sxy * Sxt)
              / max(det, 1e-6);
    vn = clamp(vn, -4.0, 4.0);
    // Keying and sensor noise below 0.03 uv per second is not motion.
    vn *= smoothstep(0.03, 0.09, length(vn));

    // The flow counts only where the signal has structure.
    float trust = smoothstep(20.0, 200.0, tr);

    // Velocities from inside the body weigh more, so limbs move as a whole.
    vec2 nbrSum = vec2(0.0);
    float nbrWeight = 0.0;
    for (int k = 0; k < 8; ++k) {
        float a = 6.28318530718 * float(k) / 8.0;
        vec2 q = uv + vec2(cos(a), sin(a)) * 2.5 * e;
        float w = 0.3 + texture(fieldTex, q).g;
        nbrSum += w * texture(physTex, q).rg;
        nbrWeight += w;
    }
    vec2 nbr = nbrSum / nbrWeight;

    // The body keeps its velocity longer than empty space does.
    float inside = smoothstep(0.3, 0.7, F.g);
    float keep = exp(-dt * mix(4.0, 1.5, inside));

    vec2 vel = mix(mix(nbr, Pp.rg, 0.35) * keep, vn, 0.6 * trust);
    vec2 acc = clamp((vel - Pp.rg) / dt, -6.0, 6.0);

    // The spring is pushed against the acceleration: the picture lags.
    vec2 sv = Vp.rg + (-kStiffness * Pp.ba - kDamping * Vp.rg - 3.0 * acc * inertia) * dt;
    vec2 D = clamp(Pp.ba + sv * dt, -0.08, 0.08);

    springOut = vec4(sv, F.g, F.a);
    physOut = vec4(vel, D);
}
