#version 330 core
// The fixed-function pipeline of the model for draws without a shader of their own: transform,
// point lights (range 1000, constant attenuation 1), material colours with the vertex colour as the
// diffuse source when asked, specular highlights, and texture stage 0 (modulate, disabled, or the
// texture factor). Matrices are row-vector (M * v here is v x M); clip planes are in clip space.
layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec3 inTexCoord;
layout(location = 5) in vec4 inColour;
uniform mat4 g_WorldViewProjMatrix;
uniform mat4 g_ModelView;
uniform vec4 g_ClipPlanes[6];
uniform bool g_Lighting;
uniform bool g_Specular;
uniform bool g_ColorVertex;
uniform int g_LightCount;
uniform vec3 g_LightPositions[8]; // in object space when set
uniform vec4 g_MaterialDiffuse;
uniform vec4 g_MaterialAmbient;
uniform vec4 g_MaterialSpecular;
uniform vec4 g_MaterialEmissive;
uniform float g_MaterialPower;
out float gl_ClipDistance[6];
out vec4 colour;
out vec4 specular;
out vec2 texCoord;
void main() {
    gl_Position = g_WorldViewProjMatrix * vec4(inPosition, 1.0);
    for (int i = 0; i < 6; ++i)
        gl_ClipDistance[i] = dot(gl_Position, g_ClipPlanes[i]);
    texCoord = inTexCoord.xy;
    specular = vec4(0.0);
    if (!g_Lighting) {
        colour = inColour;
        return;
    }
    vec4 diffuseMaterial = g_ColorVertex ? inColour : g_MaterialDiffuse;
    vec3 p = (g_ModelView * vec4(inPosition, 1.0)).xyz;
    vec3 n = normalize((g_ModelView * vec4(inNormal, 0.0)).xyz);
    vec3 v = normalize(-p);
    vec3 c = g_MaterialEmissive.rgb;
    for (int i = 0; i < g_LightCount; ++i) {
        vec3 toLight = (g_ModelView * vec4(g_LightPositions[i], 1.0)).xyz - p;
        float d = length(toLight);
        if (d > 1000.0)
            continue;
        vec3 l = toLight / max(d, 1e-20);
        c += g_MaterialAmbient.rgb;
        float nl = max(dot(n, l), 0.0);
        c += diffuseMaterial.rgb * nl;
        if (g_Specular && nl > 0.0)
            specular.rgb += g_MaterialSpecular.rgb * pow(max(dot(n, normalize(l + v)), 0.0), g_MaterialPower);
    }
    colour = vec4(clamp(c, 0.0, 1.0), diffuseMaterial.a);
}
---
#version 330 core
in vec4 colour;
in vec4 specular;
in vec2 texCoord;
uniform int g_Stage0; // 0 disabled (the diffuse colour), 1 modulate with the texture, 2 the texture factor
uniform vec4 g_TextureFactor;
uniform sampler2D g_Texture0;
out vec4 fragColour;
void main() {
    vec4 c = colour;
    if (g_Stage0 == 1)
        c *= texture(g_Texture0, texCoord);
    else if (g_Stage0 == 2)
        c = g_TextureFactor;
    fragColour = vec4(clamp(c.rgb + specular.rgb, 0.0, 1.0), c.a);
}
