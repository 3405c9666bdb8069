// How far the two eyes' pictures differ at each point.
uniform vec4 eyeRect;

void main()
{
    vec2 c = eyeRect.xy + eyeRect.zw * qt_TexCoord0;
    colorOut = vec4(abs(texture(qt_Texture0, c).rgb - texture(qt_Texture1, c).rgb), 1.0);
}
