// A scene's own texture, mipmapped.
void main()
{
    colorOut = texture(qt_Texture0, qt_TexCoord0);
}
