// Luminance in the green channel only.
void main()
{
    vec4 colour = texture(qt_Texture0, qt_TexCoord0);
    colorOut = vec4(0.0, 0.299 * colour.r + 0.587 * colour.g + 0.114 * colour.b, 0.0, 1.0);
}
