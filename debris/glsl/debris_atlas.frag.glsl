#version 410 core
// The debris atlas: DEBRIS_ATLAS_COLUMNS x DEBRIS_ATLAS_ROWS tiles, tile i
// the look of piece i. A piece born
// this step takes the square of the picture it broke off from, two sizes
// wide; every other tile keeps what it held.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D fxTex;      // this frame's picture
uniform sampler2D prevAtlas;  // the atlas so far
uniform sampler2D s0Tex;      // the state just written: position
uniform sampler2D s2Tex;      // size, phase, spawned
uniform float aspect;

void main()
{
    vec2 tiles = vec2(float(DEBRIS_ATLAS_COLUMNS), float(DEBRIS_ATLAS_ROWS));
    vec2 t = floor(uv * tiles);
    int i = int(t.y) * DEBRIS_ATLAS_COLUMNS + int(t.x);
    vec4 s2 = texelFetch(s2Tex, ivec2(i, 0), 0);
    if (s2.b < 0.5) {
        fragColor = texture(prevAtlas, uv);
        return;
    }
    vec2 pos = texelFetch(s0Tex, ivec2(i, 0), 0).xy;
    vec2 loc = fract(uv * tiles) * 2.0 - 1.0;
    fragColor = texture(fxTex, pos + loc * s2.x * vec2(1.0 / aspect, 1.0));
}
