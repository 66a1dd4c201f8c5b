// One half of a box filter over one face of a variance shadow cube map, drawn as a quad into the
// face: the weighted mean of (d, d^2) along `axis` (one texel step across the face's rows or its
// columns). Rows first, then columns, give the box. `taps` holds the texel's own weight (in y),
// then the (distance, weight) of each pair of taps mirrored about it: a tap between two texels
// reads both at once through the cube's linear filtering, weighted by where it falls. GL
// interpolates texture coordinates at pixel centres, so whole steps from them fall on texel
// centres. The face's direction is affine in the quad's coordinates: the vertices carry it, and a
// tap steps from it along the face's own axis.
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
uniform vec4 taps[TAPS];
out vec4 outColour;
void main() {
    vec3 step = (g_FaceMatrix * vec4(axis.x * 2.0, -axis.y * 2.0, 0.0, 0.0)).xyz;
    vec2 sum = taps[0].y * texture(cubeMap, vDirection).xy;
    for (int i = 1; i < TAPS; ++i) {
        vec3 o = step * taps[i].x;
        sum += taps[i].y * (texture(cubeMap, vDirection + o).xy + texture(cubeMap, vDirection - o).xy);
    }
    outColour = vec4(sum, 0.0, 0.0);
}
