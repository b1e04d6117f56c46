#version 410 core
// Copies the reduced-size main pass into the host's framebuffer; the target's
// linear filter does the upscaling.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D src;

void main()
{
    fragColor = texture(src, uv);
}
