// Cylindrical panorama: angle around the vertical axis across, height on the
// unit cylinder down the picture.
uniform vec4 eyeRect;
uniform float alpha;
uniform mat3 rotMat;
uniform float tanLeft;
uniform float maxLat;
uniform float zMax;
uniform float yOffsetPost;

void main()
{
    vec3 r = vec3(2.0 * (qt_TexCoord0.s - 0.5), 4.0 * (qt_TexCoord0.t - 0.5), -1.0 / tanLeft);
    vec3 n = rotMat * r;
    float z = n.y / length(n.xz);
    float phi = atan(n.z, n.x);
    vec2 p = vec2(phi / maxLat + 0.5, -z / zMax * 0.5 + 0.5 + yOffsetPost);
    if (p.x < 0.0 || p.x > 1.0 || p.y < 0.0 || p.y > 1.0) {
        colorOut = vec4(0.0);
        return;
    }
    vec4 colour = layerTexel(eyeRect.xy + eyeRect.zw * p);
    colorOut = vec4(colour.rgb, colour.a * alpha);
}
