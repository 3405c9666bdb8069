uniform vec4 color;

void main()
{
    colorOut = color;
}
