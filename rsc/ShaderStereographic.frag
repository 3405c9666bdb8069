// Stereographic fisheye: image radius proportional to tan(angle / 2).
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

const float PI = 3.14159265;

void main()
{
    vec3 r = vec3(2.0 * (qt_TexCoord0.s - 0.5), 4.0 * (qt_TexCoord0.t - 0.5), -1.0 / tanLeft);
    vec3 n = rotMat * normalize(r);
    float theta = acos(clamp(n.z, -1.0, 1.0)) - PI;
    float phi = atan(n.y, n.x);
    float rho = hEquiR * tan(theta / 2.0);
    vec2 p = vec2(-rho * cos(phi) * 0.5 + 0.5 + xOffsetPost,
                  rho * sin(phi) * aspectTex * 0.5 + 0.5 + yOffsetPost);
    if (p.x < 0.0 || p.x > 1.0 || p.y < barTop || p.y > barBottom) {
        colorOut = vec4(0.0);
        return;
    }
    vec4 colour = layerTexel(eyeRect.xy + eyeRect.zw * p);
    colorOut = vec4(colour.rgb, colour.a * alpha);
}
