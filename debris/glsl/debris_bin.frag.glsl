#version 410 core
// Which pieces can reach each tile of the output: one texel per
// DEBRIS_BIN_TILE x DEBRIS_BIN_TILE pixels, bit i (word i / 32 of rgb) set
// when piece i is alive and within its reach of some point of the tile. With
// no piece alive at all, every tile is discarded: the drawing counts the
// fragments of this pass and, when there are none, leaves the bins unread.
// The drawing skips exactly these pieces outside their reach, so the test
// here is its own (pieceReach), made on the tile's rectangle grown by a pixel
// on every side: never tighter than the drawing's, whatever the rounding.
out uvec4 bins;

uniform sampler2D s0Tex;  // position x, y, velocity x, y
uniform sampler2D s1Tex;  // life, gravity, angle, spin
uniform sampler2D s2Tex;  // size, phase, spawned, life scale
uniform sampler2D s3Tex;  // depth z, depth velocity, tilt, tilt speed
uniform float aspect, lastDt;
uniform float mStretch, mExpand, mFlutA;
uniform vec2 outSize;  // the output's size in pixels

void main()
{
    vec2 tile = floor(gl_FragCoord.xy);
    const float binTile = float(DEBRIS_BIN_TILE);
    vec2 lo = (tile * binTile - 1.0) / outSize;
    vec2 hi = ((tile + 1.0) * binTile + 1.0) / outSize;
    vec2 pLo = vec2(lo.x * aspect, lo.y), pHi = vec2(hi.x * aspect, hi.y);
    bins = uvec4(0u);
    bool anyAlive = false;

    for (int i = 0; i < DEBRIS_PIECES; ++i) {
        // Dead pieces reach nothing: their state is not even read.
        float life = texelFetch(s1Tex, ivec2(i, 0), 0).r;
        if (life <= 0.0) continue;
        anyAlive = true;
        vec4 s0 = texelFetch(s0Tex, ivec2(i, 0), 0);
        float size = texelFetch(s2Tex, ivec2(i, 0), 0).r;
        float z = texelFetch(s3Tex, ivec2(i, 0), 0).r;

        SeenPiece seen = seePiece(s0, size, z, aspect);
        float reach = pieceReach(seen, lastDt, mStretch, mExpand, mFlutA);

        // The nearest point of the tile to the piece's centre.
        vec2 gap = max(max(pLo - seen.centre, seen.centre - pHi), 0.0);
        if (length(gap) > reach) continue;
        bins[i >> 5] |= 1u << uint(i & 31);
    }
    if (!anyAlive) discard;
}
