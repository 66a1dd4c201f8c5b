#pragma once
// The vertex buffer of the OpenGL back end: one buffer object per mesh holding one block per list
// (positions first, then every list that has as many items as there are positions), and a vertex
// array object that declares the blocks. Attribute locations, which every program of the back end
// uses:
//   0 position (vec3), 1 normal (vec3), 2 texture coordinate (vec3), 3 tangent (vec3),
//   4 binormal (vec3), 5 colour (A8R8G8B8 as GL_BGRA bytes, normalised), then the extra vector
//   lists (vec3) and the extra single lists (float) at the following locations.
// A list whose count differs from the positions' is not declared (its attribute keeps GL's
// current value), except that a normal, tangent or binormal list of one item gives every vertex
// that item (a flat mesh's). Once made and filled, the buffer draws from its device copy without
// looking at the lists again until it is marked out of date. Meshes are drawn with glDrawArrays,
// without indexes.
#include "render/MeshData.h"

#include <QtGui/qopengl.h>

#include <vector>

namespace render::gl {

inline constexpr GLuint locPosition = 0, locNormal = 1, locTexCoord = 2, locTangent = 3, locBinormal = 4,
                        locColour = 5, locExtra = 6;

class TGLVertexBuffer : public TVertexBuffer {
public:
    // One declared block of the buffer.
    struct TBlock {
        const void* Source = nullptr; // the list's items
        GLuint Location = 0;
        GLint Components = 3;
        GLenum Type = 0x1406; // GL_FLOAT
        bool Normalised = false;
        GLsizeiptr Offset = 0, Size = 0;
        GLsizei Stride = 12;
    };
    // An attribute every vertex takes alike, from a list of one item.
    struct TConstant {
        GLuint Location = 0;
        foundation::TVec3s Value{};
    };
    // The layout of the last creation (what the buffer object holds), and the constant attributes
    // of the last fill.
    std::vector<TBlock> Blocks;
    std::vector<TConstant> Constants;
    std::int32_t VertexCount = 0;
    GLsizeiptr ByteSize = 0;
    bool Uploaded = false;

    bool CreateDeviceObject() override;
    void DestroyDeviceObject() override;
    bool Bind(TRenderContext* context) override;
    bool Unbind(TRenderContext* context) override;
    void Draw(std::uint8_t kind, TRenderContext* context) override;

    // The layout of the current lists (no device needed), and their constant attributes.
    std::vector<TBlock> Layout() const;
    std::vector<TConstant> ConstantLayout() const;
    // Whether a location is declared by the current device object.
    bool Declares(GLuint location) const;
    GLuint BufferName() const;

private:
    bool upload();
};

// GL's primitive for a mesh kind (1 lines, 2 line strip, 5 triangles, 6 strip, 7 fan, else points).
GLenum GLPrimitiveOf(std::uint8_t kind);

} // namespace render::gl
