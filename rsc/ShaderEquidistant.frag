// Equidistant fisheye: the image radius grows linearly with the angle from the
// optical axis. The quad covers the eye; each fragment looks its ray up.
uniform vec4 eyeRect;
uniform float alpha;
uniform mat3 rotMat;
uniform float tanLeft;
uniform float aspectTex;
uniform float hEquiR;
uniform float xOffsetPost;
uniform float yOffsetPost;
uniform float barTop;
uniform float barBottom;
uniform float clipr;
uniform float clipf;

const float PI = 3.14159265;

void main()
{
    vec3 r = vec3(2.0 * (qt_TexCoord0.s - 0.5), 4.0 * (qt_TexCoord0.t - 0.5), -1.0 / tanLeft);
    vec3 n = rotMat * normalize(r);
    float theta = PI - acos(clamp(n.z, -1.0, 1.0));
    float phi = atan(n.y, n.x);
    float rho = theta / (PI / 2.0) * hEquiR;
    vec2 p = vec2(rho * cos(phi) * 0.5 + 0.5 + xOffsetPost,
                  -rho * sin(phi) * aspectTex * 0.5 + 0.5 + yOffsetPost);
    if (p.x < 0.0 || p.x > 1.0 || p.y < barTop || p.y > barBottom) {
        colorOut = vec4(0.0);
        return;
    }
    vec4 colour = layerTexel(eyeRect.xy + eyeRect.zw * p);
    // Without feather the edge is hard; the floor keeps the division finite.
    float feather = max(clipf * clipr, 1e-6);
    colorOut = vec4(colour.rgb, colour.a * alpha * smoothstep(0.0, 1.0, (clipr - rho) / feather));
}
