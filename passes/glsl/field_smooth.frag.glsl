#version 410 core
// Temporal smoothing of the mask field, channel by channel: small changes
// (noise) fade in by amin per frame, large ones (real movement) come at once.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D curTex;
uniform sampler2D prevTex;
uniform float amin;
uniform float warm;

void main()
{
    vec4 c = texture(curTex, uv);
    vec4 p = texture(prevTex, uv);
    vec4 a = clamp(amin + smoothstep(vec4(0.06), vec4(0.35), abs(c - p)), 0.0, 1.0);
    fragColor = warm > 0.5 ? mix(p, c, a) : c;
}
