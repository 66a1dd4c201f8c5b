#version 330 core
// Positions with a colour per vertex (the debug cube and other internal drawings). The matrix is
// row-vector (M * v here is v x M); the clip planes are in clip space.
layout(location = 0) in vec3 inPosition;
layout(location = 5) in vec4 inColour;
uniform mat4 g_WorldViewProjMatrix;
uniform vec4 g_ClipPlanes[6];
out float gl_ClipDistance[6];
out vec4 colour;
void main() {
    gl_Position = g_WorldViewProjMatrix * vec4(inPosition, 1.0);
    for (int i = 0; i < 6; ++i)
        gl_ClipDistance[i] = dot(gl_Position, g_ClipPlanes[i]);
    colour = inColour;
}
---
#version 330 core
in vec4 colour;
out vec4 fragColour;
void main() {
    fragColour = colour;
}
