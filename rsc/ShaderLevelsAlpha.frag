// Stretches the levels between vLow and vHigh; dark parts become transparent.
uniform vec4 eyeRect;
uniform float alpha;
uniform float vLow;
uniform float vHigh;

void main()
{
    vec4 colour = layerTexel(eyeRect.xy + eyeRect.zw * qt_TexCoord0);
    vec3 rgb = clamp((colour.rgb - vec3(vLow)) / (vHigh - vLow), 0.0, 1.0);
    float y = 0.299 * rgb.r + 0.587 * rgb.g + 0.114 * rgb.b;
    colorOut = vec4(rgb, 1.0 - (1.0 - alpha) * (1.0 - y));
}
