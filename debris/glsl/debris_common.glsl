// What the debris programs share, put after each one's #version line and
// the layer's sizes and shapes, which come as #defines from the C++ side
// (DEBRIS_PIECES, DEBRIS_ATLAS_COLUMNS, DEBRIS_ATLAS_ROWS, DEBRIS_BIN_TILE,
// DEBRIS_BIN_WORDS, and DEBRIS_SHAPE_FLAKE to DEBRIS_SHAPE_PIXEL, the values
// of mShape).

// A hash of p into 0..1.
float h21(vec2 p)
{
    p = fract(p * vec2(123.34, 456.21));
    p += dot(p, p + 45.32);
    return fract(p.x * p.y);
}

// A piece as the camera sees it, in aspect space (the picture scaled to a
// height of 1). The camera stands 2 units in front of the body's plane, so a
// piece at depth z shows `persp` times as large and as fast, that much
// nearer to or further from the picture's centre.
struct SeenPiece {
    float persp;
    vec2 centre;
    vec2 velocity;
    float speed;
    float size;  // radius in picture heights
};

SeenPiece seePiece(vec4 s0, float size, float z, float aspect)
{
    SeenPiece p;
    vec2 C = vec2(aspect * 0.5, 0.5);
    p.persp = 2.0 / max(2.0 + z, 0.35);
    p.centre = C + (vec2(s0.x * aspect, s0.y) - C) * p.persp;
    p.velocity = vec2(s0.z * aspect, s0.w) * p.persp;
    p.speed = length(p.velocity);
    p.size = size * p.persp;
    return p;
}

// How far from its centre a piece can cover a pixel: its size, stretched
// along its motion and grown over its life, with room for the widest of the
// shapes (1.7 sizes), its flutter, and the way it moves during one frame.
// The binning and the drawing both test against it.
float pieceReach(SeenPiece p, float lastDt, float stretch, float expand, float flutter)
{
    return p.size * (1.0 + stretch * p.speed * 8.0) * (1.0 + expand) * 1.7 + flutter * 0.2
           + p.speed * lastDt * 1.5;
}
