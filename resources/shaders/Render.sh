// The program of every material that is not drawn into a shadow map. Macros: DIFFUSEONLY, TEXTURE,
// BUMP, SHADOWS, REFLECTIONS, OUTPUT_DEPTH (and SHADER_MODEL). Matrices are row-vector (M * v here
// is v x M; the column M[i] is the row i of the model's matrix).
layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec3 inTexCoord;
layout(location = 3) in vec3 inTangent;
layout(location = 4) in vec3 inBinormal;
uniform mat4 g_WorldViewProjMatrix;
uniform mat4 g_ViewMatrix = mat4(1.0);
uniform mat4 g_InvCameraMatrix = mat4(1.0);
uniform mat4 g_CameraMatrix = mat4(1.0);
uniform mat4 g_WorldMatrix = mat4(1.0);
uniform mat4 g_TextureMatrix0 = mat4(1.0);
uniform vec3 g_LightPos;
uniform vec3 g_DefLightPos;
out vec2 vTexCoord;
out vec3 vNormal;
out vec3 vLightDir;
out vec3 vViewDir;
out vec4 vViewPos;
out vec3 vShadow;
void main() {
    vec4 p = vec4(inPosition, 1.0);
    gl_Position = g_WorldViewProjMatrix * p;
    vTexCoord = (inTexCoord.x * g_TextureMatrix0[0] + inTexCoord.y * g_TextureMatrix0[1]).xy;
    vec3 w = (g_ViewMatrix * p).xyz;
    vec3 n = (g_ViewMatrix * vec4(inNormal, 0.0)).xyz;
    vNormal = n;
    vViewPos = g_InvCameraMatrix * vec4(w, 1.0);
    vec3 l = g_LightPos - w;
    vec3 v = g_CameraMatrix[3].xyz - w;
#ifdef BUMP
    vec3 t = (g_ViewMatrix * vec4(inTangent, 0.0)).xyz;
    vec3 b = (g_ViewMatrix * vec4(inBinormal, 0.0)).xyz;
    l = vec3(dot(l, t), dot(l, b), dot(l, n));
    v = vec3(dot(v, t), dot(v, b), dot(v, n));
#endif
    vLightDir = l;
    vViewDir = v;
    vShadow = (g_WorldMatrix * p).xyz - g_DefLightPos;
}
---
in vec2 vTexCoord;
in vec3 vNormal;
in vec3 vLightDir;
in vec3 vViewDir;
in vec4 vViewPos;
in vec3 vShadow;
uniform vec4 g_Diffuse = vec4(1.0);
uniform vec4 g_Ambient;
uniform vec4 g_Specular;
uniform float g_Power = 1.0;
uniform vec3 levels = vec3(0.0, 1.0, 0.0);
uniform vec4 g_LightAttenuator = vec4(1.0, 0.0, 1.0, 0.0);
uniform vec2 g_InvViewport;
uniform float g_ReflectionEnabled;
uniform float g_RefLevel;
uniform sampler2D baseMap;
uniform sampler2D bumpMap;
uniform samplerCube shadow;
uniform sampler2D reflection;
uniform sampler2D reflectionz;
uniform vec2 g_TopRow = vec2(1.0, 0.0);
layout(location = 0) out vec4 outColour;
#ifdef OUTPUT_DEPTH
layout(location = 1) out vec4 outDepth;
#endif
void main() {
#ifdef DIFFUSEONLY
#ifdef TEXTURE
    // The picture keeps its colours; the material's alpha makes it see-through.
    outColour = texture(baseMap, vTexCoord);
    outColour.a *= g_Diffuse.a;
#else
    outColour = g_Diffuse;
#endif
#ifdef OUTPUT_DEPTH
    outDepth = vec4(-vViewPos.z / vViewPos.w);
#endif
#else
    vec3 L = normalize(vLightDir);
    float att = 1.0;
#ifdef BUMP
    vec3 N = normalize(2.0 * texture(bumpMap, vTexCoord).xyz - 1.0);
    vec4 a = g_LightAttenuator;
    // pow(0, 0) is undefined in GLSL: the base stays above 0.
    att = max(a.x, a.y + pow(max(clamp(1.0 - N.z * N.z, 0.0, 1.0), 1e-6), a.z));
#else
    vec3 N = normalize(vNormal);
#endif
    float NL = dot(N, L);
    vec3 R = normalize(2.0 * N * NL - L);
    float RV = max(0.0, dot(R, normalize(vViewDir)));
#ifdef TEXTURE
    vec4 base = texture(baseMap, vTexCoord);
#else
    vec4 base = vec4(1.0);
#endif
    vec4 colour = clamp(base * (levels.x + g_Ambient * (1.0 - abs(NL))) + g_Diffuse * max(0.0, NL) * base * levels.y +
                            g_Specular * pow(RV, g_Power) * att,
                        0.0, 1.0);
    float depth = -vViewPos.z / vViewPos.w;
#ifdef REFLECTIONS
    // The reflection layer is a texture target: its top row first. This pixel's row counted from
    // the top of its own target (GL counts the back buffer's rows from the bottom).
    vec2 p = g_InvViewport * vec2(gl_FragCoord.x, g_TopRow.x * gl_FragCoord.y + g_TopRow.y);
#if SHADER_MODEL >= 3
    float lod = min(abs(texture(reflectionz, p).x - depth) * 2.0 + 1.0, 6.0);
    vec4 reflected = textureLod(reflection, p, lod);
#else
    vec4 reflected = texture(reflection, p);
#endif
    float t = min(g_ReflectionEnabled, g_RefLevel);
    colour = colour * (1.0 - t) + reflected * t;
#endif
#ifdef OUTPUT_DEPTH
    outDepth = vec4(depth);
#endif
#ifdef SHADOWS
    vec2 m = texture(shadow, vShadow).xy;
    float d = length(vShadow);
    float variance = m.y - m.x * m.x;
    float delta = d - m.x;
    float visibility = 0.85 + 0.15 * (delta >= 0.0 ? variance / (variance + delta * delta) : 1.0);
    colour *= visibility;
#endif
    outColour = vec4(colour.rgb, g_Diffuse.a);
#endif
}
