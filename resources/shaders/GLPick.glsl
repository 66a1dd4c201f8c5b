#version 330 core
// The pick pass: every pixel of an object gets its pick colour (the object's index as A8R8G8B8).
// The matrix is row-vector (M * v here is v x M); the clip planes are in clip space.
layout(location = 0) in vec3 inPosition;
uniform mat4 g_WorldViewProjMatrix;
uniform vec4 g_ClipPlanes[6];
out float gl_ClipDistance[6];
void main() {
    gl_Position = g_WorldViewProjMatrix * vec4(inPosition, 1.0);
    for (int i = 0; i < 6; ++i)
        gl_ClipDistance[i] = dot(gl_Position, g_ClipPlanes[i]);
}
---
#version 330 core
uniform vec4 g_PickColor;
out vec4 fragColour;
void main() {
    fragColour = g_PickColor;
}
