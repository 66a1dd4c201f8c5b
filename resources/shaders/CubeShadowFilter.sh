// One half of a box filter of (2 KERNEL + 1)^2 texels over one face of a variance shadow cube map,
// drawn as a quad into the face: the mean of (d, d^2) over 2 KERNEL + 1 texels along `axis` (one
// texel step across the face's rows or its columns), and in z the texel's own channel picked by
// `centre`. Rows first, then columns, give the box. GL interpolates texture coordinates at pixel
// centres, so whole steps from them fall on texel centres; a tap half way between two texels reads
// both at once, halved, through the cube's linear filtering. The face's direction is affine in the
// quad's coordinates: the vertices carry it, and a tap steps from it along the face's own axis.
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
uniform vec4 centre = vec4(1.0, 0.0, 0.0, 0.0);
out vec4 outColour;
void main() {
    vec3 step = (g_FaceMatrix * vec4(axis.x * 2.0, -axis.y * 2.0, 0.0, 0.0)).xyz;
    vec4 own = texture(cubeMap, vDirection);
    vec2 sum = own.xy;
    // Texels 1..KERNEL on either side: neighbouring pairs, and the last one alone when KERNEL is odd.
    for (int i = 1; i + 1 <= KERNEL; i += 2) {
        vec3 o = step * (float(i) + 0.5);
        sum += 2.0 * (texture(cubeMap, vDirection + o).xy + texture(cubeMap, vDirection - o).xy);
    }
    if (KERNEL % 2 == 1) {
        vec3 o = step * float(KERNEL);
        sum += texture(cubeMap, vDirection + o).xy + texture(cubeMap, vDirection - o).xy;
    }
    sum /= float(2 * KERNEL + 1);
    outColour = vec4(sum, dot(own, centre), 0.0);
}
