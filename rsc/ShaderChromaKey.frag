// Keys out the colours near goalAngle on the colour wheel of the (u, v)
// chroma plane that are saturated enough; `invert` keeps them instead.
uniform vec4 eyeRect;
uniform float goalAngle;
uniform float thresholdColor;
uniform float smoothingColor;
uniform float thresholdSat;
uniform float smoothingSat;
uniform float despill;
uniform bool invert;

const float PI = 3.14159265;
const float TWO_PI = 6.2831853;

void main()
{
    vec4 colour = layerTexel(eyeRect.xy + eyeRect.zw * qt_TexCoord0);
    float u = -0.14713 * colour.r - 0.28886 * colour.g + 0.436 * colour.b;
    float v = 0.615 * colour.r - 0.51499 * colour.g - 0.10001 * colour.b;
    float angle = atan(u, v);
    float saturation = length(vec2(u, v));
    float d = min(abs(angle - goalAngle),
                  min(abs(angle - goalAngle - TWO_PI), abs(angle - goalAngle + TWO_PI))) / PI;
    float aColor = clamp((d - thresholdColor) / smoothingColor, 0.0, 1.0);
    float aSat = clamp(1.0 - (saturation - thresholdSat) / smoothingSat, 0.0, 1.0);
    float k = 1.0 - (1.0 - aSat) * (1.0 - aColor);
    colorOut = vec4(colour.rgb, (invert ? 1.0 - k : k) * colour.a);
}
