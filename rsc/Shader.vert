#version 410
layout(location = 0) in vec4 qt_Vertex;
layout(location = 1) in vec2 qt_MultiTexCoord0;
uniform mat4 qt_ModelViewProjectionMatrix;
out vec2 qt_TexCoord0;

void main()
{
    gl_Position = qt_ModelViewProjectionMatrix * qt_Vertex;
    qt_TexCoord0 = qt_MultiTexCoord0;
}
