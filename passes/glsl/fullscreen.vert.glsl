#version 410 core
// The vertex stage of every pass: the screen quad as it is, with its 0..1
// coordinate handed on unchanged (the passes address whole targets).
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
out vec2 uv;

void main()
{
    gl_Position = vPosition;
    uv = vUV;
}
