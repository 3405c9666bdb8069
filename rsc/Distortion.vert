#version 400 core
// One rectangle drawn as a four-vertex triangle strip without vertex data.

uniform vec4 quad; // x0, y0, x1, y1 in normalised device coordinates

out vec2 uv;

void main()
{
    vec2 corner = vec2(gl_VertexID & 1, gl_VertexID >> 1);
    uv = corner;
    gl_Position = vec4(mix(quad.xy, quad.zw, corner), 0.0, 1.0);
}
