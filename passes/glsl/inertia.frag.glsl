#version 410 core
// The spring displacement low-passed once for the whole frame, for outputs so
// large that the main program's nine taps per pixel would cost more than this
// pass at the field size. The taps are the main program's own: a golden-angle
// spiral, the centre counted twice.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D physTex;
uniform float aspYX;  // viewport height / width: the spiral is round on screen

void main()
{
    vec2 sum = vec2(0.0);
    for (int k = 0; k < 9; ++k) {
        float a = 2.39996 * float(k);
        float r = k == 0 ? 0.0 : 0.04 * sqrt(float(k) / 8.0);
        vec2 o = vec2(cos(a) * r * aspYX, sin(a) * r);
        float w = k == 0 ? 2.0 : 1.0;
        sum += w * texture(physTex, clamp(uv + o, 0.0, 1.0)).ba;
    }
    fragColor = vec4(sum / 10.0, 0.0, 1.0);
}
