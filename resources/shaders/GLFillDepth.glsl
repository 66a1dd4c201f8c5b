#version 330 core
// A triangle over the whole viewport at the far plane: with the depth test at "always" it sets the
// depth of every pixel it covers to 1.
void main() {
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    gl_Position = vec4(p, 1.0, 1.0);
}
---
#version 330 core
void main() {
}
