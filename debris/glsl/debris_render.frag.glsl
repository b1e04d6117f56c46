#version 410 core
// Stand-in for the drawing of the debris pieces, until the lit drawing
// lands: the effect's picture, copied into the host's framebuffer. The
// frame binds every input the drawing will read.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D fxTex;  // the effect's picture of this frame, premultiplied

void main()
{
    fragColor = texture(fxTex, uv);
}
