#version 400 core
// A premultiplied picture drawn over an eye's output.

uniform sampler2D overlay;

in vec2 uv;
out vec4 colour;

void main()
{
    colour = texture(overlay, uv);
}
