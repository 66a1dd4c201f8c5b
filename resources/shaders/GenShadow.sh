// A variance shadow cube map: each pixel holds the distance d to the light (plus a small bias) and d^2.
layout(location = 0) in vec3 inPosition;
uniform mat4 g_WorldViewProjMatrix;
uniform mat4 g_ViewMatrix = mat4(1.0);
uniform vec3 g_DefLightPos;
out vec3 vToLight;
void main() {
    vec4 p = vec4(inPosition, 1.0);
    gl_Position = g_WorldViewProjMatrix * p;
    vToLight = (g_ViewMatrix * p).xyz - g_DefLightPos;
}
---
in vec3 vToLight;
out vec4 outColour;
void main() {
    float d = length(vToLight) + 0.025;
    outColour = vec4(d, d * d, 0.0, 0.0);
}
