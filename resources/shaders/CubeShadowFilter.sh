// One half of a box filter of (2 KERNEL + 1)^2 texels over one face of a variance shadow cube map,
// drawn as a quad into a face of a cube of half the size: the weighted mean of (d, d^2) along
// `axis` (one texel step of the cube read across the face's rows or its columns). The box is
// smooth enough to be kept at every second texel, so each half writes a quarter of the texels a
// full-size one would. Each tap is a pair of neighbouring texels read at once through the cube's
// linear filtering, their weights set by where the tap falls between them: `taps` holds each
// pair's distance from the written texel's centre (in texel steps) and its weight, mirrored on
// the other side. GL interpolates texture coordinates at pixel centres. The face's direction is
// affine in the quad's coordinates: the vertices carry it, and a tap steps from it along the
// face's own axis.
layout(location = 0) in vec3 inPosition;
layout(location = 2) in vec3 inTexCoord;
uniform mat4 g_WorldViewProjMatrix;
uniform mat4 g_FaceMatrix = mat4(1.0);
out vec3 vDirection;
void main() {
    gl_Position = g_WorldViewProjMatrix * vec4(inPosition, 1.0);
    vDirection = (g_FaceMatrix * vec4(inTexCoord.x * 2.0 - 1.0, 1.0 - inTexCoord.y * 2.0, 1.0, 0.0)).xyz;
}
---
in vec3 vDirection;
uniform samplerCube cubeMap;
uniform mat4 g_FaceMatrix = mat4(1.0);
uniform vec2 axis;
// (distance, weight) of each pair of taps; the weights of both sides sum to 1.
uniform vec4 taps[(KERNEL + 2) / 2];
out vec4 outColour;
void main() {
    vec3 step = (g_FaceMatrix * vec4(axis.x * 2.0, -axis.y * 2.0, 0.0, 0.0)).xyz;
    vec2 sum = vec2(0.0);
    for (int i = 0; i < (KERNEL + 2) / 2; ++i) {
        vec3 o = step * taps[i].x;
        sum += taps[i].y * (texture(cubeMap, vDirection + o).xy + texture(cubeMap, vDirection - o).xy);
    }
    outColour = vec4(sum, 0.0, 0.0);
}
