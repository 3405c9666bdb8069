// Plain picture: the eye's part of the texture with the layer's transparency.
uniform vec4 eyeRect;
uniform float alpha;

void main()
{
    vec4 colour = layerTexel(eyeRect.xy + eyeRect.zw * qt_TexCoord0);
    colorOut = vec4(colour.rgb, colour.a * alpha);
}
