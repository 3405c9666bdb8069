// Equirectangular panorama: longitude across, latitude down the picture.
uniform vec4 eyeRect;
uniform float alpha;
uniform mat3 rotMat;
uniform float tanLeft;
uniform float maxLat;
uniform float maxLong;

const float PI = 3.14159265;

void main()
{
    vec3 r = vec3(2.0 * (qt_TexCoord0.s - 0.5), 4.0 * (qt_TexCoord0.t - 0.5), -1.0 / tanLeft);
    vec3 n = rotMat * normalize(r);
    float theta = acos(clamp(n.y, -1.0, 1.0));
    float phi = atan(n.z, n.x);
    vec2 p = vec2(phi / maxLong + 0.5, (theta - PI / 2.0) / maxLat + 0.5);
    if (p.x < 0.0 || p.x > 1.0 || p.y < 0.0 || p.y > 1.0) {
        colorOut = vec4(0.0);
        return;
    }
    vec4 colour = layerTexel(eyeRect.xy + eyeRect.zw * p);
    colorOut = vec4(colour.rgb, colour.a * alpha);
}
