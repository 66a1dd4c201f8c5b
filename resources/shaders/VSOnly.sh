// Depth only: the transformed position; the colour written is 1.
layout(location = 0) in vec3 inPosition;
uniform mat4 g_WorldViewProjMatrix;
void main() {
    gl_Position = g_WorldViewProjMatrix * vec4(inPosition, 1.0);
}
---
out vec4 outColour;
void main() {
    outColour = vec4(1.0);
}
