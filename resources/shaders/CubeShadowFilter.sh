// A box filter of (2 KERNEL + 1)^2 taps over one face of a variance shadow cube map, drawn as a quad
// into the face: out = (mean of d, mean of d^2, d at the texel, 0). GL interpolates texture
// coordinates at pixel centres, so the taps at whole steps from them fall on texel centres.
layout(location = 0) in vec3 inPosition;
layout(location = 2) in vec3 inTexCoord;
uniform mat4 g_WorldViewProjMatrix;
out vec2 vTexCoord;
void main() {
    gl_Position = g_WorldViewProjMatrix * vec4(inPosition, 1.0);
    vTexCoord = inTexCoord.xy;
}
---
in vec2 vTexCoord;
uniform samplerCube cubeMap;
uniform mat4 g_FaceMatrix = mat4(1.0);
uniform float step;
out vec4 outColour;
vec4 tap(vec2 uv) {
    return texture(cubeMap, (g_FaceMatrix * vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 1.0, 0.0)).xyz);
}
void main() {
    float s = step;
    vec2 sum = vec2(0.0);
    for (int x = -KERNEL; x <= KERNEL; ++x)
        for (int y = -KERNEL; y <= KERNEL; ++y)
            sum += tap(vTexCoord + vec2(float(x) * s, float(y) * s)).xy;
    float k = float(2 * KERNEL + 1);
    sum /= k * k;
    outColour = vec4(sum, tap(vTexCoord).x, 0.0);
}
