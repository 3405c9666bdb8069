// A layer's picture on a scene's screen: the picture fills eyeRect (in the
// texture's coordinates), and everything of the screen outside clipRect, the
// picture's own part of the texture, is black: the bars of a letterbox or
// pillarbox.
uniform vec4 eyeRect;
uniform vec4 clipRect;

void main()
{
    vec2 pos = eyeRect.xy + eyeRect.zw * qt_TexCoord0;
    if (pos.x < clipRect.x || pos.y < clipRect.y || pos.x > clipRect.x + clipRect.z
        || pos.y > clipRect.y + clipRect.w)
        colorOut = vec4(0.0, 0.0, 0.0, 1.0);
    else
        colorOut = texture(qt_Texture0, pos);
}
