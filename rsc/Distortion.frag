#version 400 core
// Barrel pre-distortion of one eye's picture for the headset lens, with
// per-channel scale against the lens's colour fringes and an edge fade.

uniform sampler2D eyeImage;
uniform vec4 sourceRect;   // the eye's rectangle in eyeImage: x, y, width, height (texture coordinates)
uniform vec4 sourceClamp;  // min x, min y, max x, max y: half a texel inside sourceRect
uniform vec2 viewportSize; // the eye's half of the screen, physical units
uniform vec2 lensCentre;   // same units, from the half's lower-left corner
uniform float warpScale;   // distance that counts as radius 1
uniform vec4 k;            // radius factor k.x r^3 + k.y r^2 + k.z r + k.w
uniform vec3 aberration;   // red, green, blue radius scale
uniform float vignette;    // fade width as a fraction of the picture; 0 = none

in vec2 uv;
out vec4 colour;

vec4 sampleAt(vec2 p)
{
    return texture(eyeImage, clamp(sourceRect.xy + p * sourceRect.zw, sourceClamp.xy, sourceClamp.zw));
}

void main()
{
    vec2 r = (uv * viewportSize - lensCentre) / warpScale;
    float m = length(r);
    vec2 displaced = r * (((k.x * m + k.y) * m + k.z) * m + k.w) * warpScale;

    vec2 pr = (lensCentre + aberration.r * displaced) / viewportSize;
    vec2 pg = (lensCentre + aberration.g * displaced) / viewportSize;
    vec2 pb = (lensCentre + aberration.b * displaced) / viewportSize;

    if (any(lessThan(pg, vec2(0.0))) || any(greaterThan(pg, vec2(1.0)))) {
        colour = vec4(0.0, 0.0, 0.0, 1.0);
        return;
    }
    vec3 c = vec3(sampleAt(pr).r, sampleAt(pg).g, sampleAt(pb).b);
    if (vignette > 0.0) {
        vec2 edge = min(pg, vec2(1.0) - pg);
        c *= clamp(min(edge.x, edge.y) / vignette, 0.0, 1.0);
    }
    colour = vec4(c, 1.0);
}
