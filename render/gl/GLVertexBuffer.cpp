/*
 * Packs the separate lists of a mesh one after another into a single GL buffer object, and records
 * in a vertex array where each attribute starts. Layout decides which lists take part; creation
 * allocates storage from that result, and upload fills it and refreshes the constant attributes.
 * Bind comes before Draw: it chooses between the copy already held, a refill of the same storage
 * and a new buffer, whereas Draw does nothing without a created object. Blocks describes what the
 * buffer object holds, not what the lists hold now, so a refill pairs it with a fresh Layout.
 */
#include "render/gl/GLVertexBuffer.h"

#include "render/gl/GLContext.h"
#include "render/gl/GLResources.h"

#include "foundation/LogSink.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLFunctions_3_3_Core>

namespace render::gl {

using namespace foundation;

namespace {

// Has no destructor that frees the GL names, so dropping the last pointer releases only this
// record. The names have to be deleted with the context current before that.
struct TGLBufferObject {
    GLuint Buffer = 0, Array = 0;
};

// The cast holds because CreateDeviceObject puts nothing but a TGLBufferObject into DeviceObject;
// an empty pointer gives null.
TGLBufferObject* ObjectOf(const std::shared_ptr<void>& object) {
    return static_cast<TGLBufferObject*>(object.get());
}

} // namespace

GLenum GLPrimitiveOf(std::uint8_t kind) {
    switch (kind) {
    case 1: return GL_LINES;
    case 2: return GL_LINE_STRIP;
    case 5: return GL_TRIANGLES;
    case 6: return GL_TRIANGLE_STRIP;
    case 7: return GL_TRIANGLE_FAN;
    default: return GL_POINTS;
    }
}

// Offsets run on from block to block without gaps. With 100 positions, 100 normals and 100 colours
// the blocks start at 0, 1200 and 2400, and the last one ends at 2800 bytes.
std::vector<TGLVertexBuffer::TBlock> TGLVertexBuffer::Layout() const {
    std::vector<TBlock> blocks;
    if (!Vertices || Vertices->Count <= 0) return blocks;
    const std::int32_t n = Vertices->Count;
    GLsizeiptr offset = 0;
    auto add = [&](const TCustomList* list, GLuint location, GLint components, GLenum type, bool normalised,
                   GLsizei stride) {
        // A list left out takes no room: the offset stays where it was for the next one.
        if (!list || list->Count != n) return;
        TBlock b;
        // Points into the list itself, so it holds only while the list's storage stays put; upload
        // therefore asks for a new layout instead of using the pointers kept in Blocks.
        b.Source = list->Data;
        b.Location = location;
        b.Components = components;
        b.Type = type;
        b.Normalised = normalised;
        b.Offset = offset;
        b.Stride = stride;
        b.Size = static_cast<GLsizeiptr>(n) * stride;
        offset += b.Size;
        blocks.push_back(b);
    };
    // The positions match their own count, so they are the first block, at offset 0, and the
    // result is not empty once there is a vertex.
    add(Vertices, locPosition, 3, GL_FLOAT, false, 12);
    add(Normals, locNormal, 3, GL_FLOAT, false, 12);
    add(TexCoords, locTexCoord, 3, GL_FLOAT, false, 12);
    add(Tangents, locTangent, 3, GL_FLOAT, false, 12);
    add(Binormals, locBinormal, 3, GL_FLOAT, false, 12);
    // GL takes GL_BGRA in place of a component count only for normalised data, here four unsigned
    // bytes, and swaps red and blue as it reads.
    add(Colors, locColour, GL_BGRA, GL_UNSIGNED_BYTE, true, 4);
    GLuint location = locExtra;
    // GL 3.3 guarantees 16 attributes; lists beyond them are not declared.
    constexpr GLuint maxLocations = 16;
    // The location moves on even for a list that is not declared, so a list's place depends on its
    // index alone. With two vector lists at 6 and 7 the first single list is at 8, whether or not
    // the vector lists match the vertex count.
    if (VectorStreams)
        for (std::int32_t i = 0; i < VectorStreams->Count; ++i, ++location)
            if (location < maxLocations)
                add(dynamic_cast<TCustomList*>(VectorStreams->Items[static_cast<std::size_t>(i)]), location,
                    3, GL_FLOAT, false, 12);
    if (FloatStreams)
        for (std::int32_t i = 0; i < FloatStreams->Count; ++i, ++location)
            if (location < maxLocations)
                add(dynamic_cast<TCustomList*>(FloatStreams->Items[static_cast<std::size_t>(i)]), location, 1,
                    GL_FLOAT, false, 4);
    // Ten extra lists fill 6 to 15 and leave location at 16, which still fits; an eleventh brings
    // it to 17 and is reported.
    if (location > maxLocations)
        FoundationLog(LogCategoryError, "TGLVertexBuffer.SetupData: Not enough streams to pass List");
    return blocks;
}

std::vector<TGLVertexBuffer::TConstant> TGLVertexBuffer::ConstantLayout() const {
    std::vector<TConstant> constants;
    // With one vertex, a list of one item matches the count and is already a block in Layout, so
    // it must not be a constant too.
    if (!Vertices || Vertices->Count <= 1) return constants;
    for (const auto& [list, location] : {std::pair<const TAffineVectorList*, GLuint>{Normals, locNormal},
                                         {Tangents, locTangent},
                                         {Binormals, locBinormal}})
        if (list && list->Count == 1) constants.push_back({location, list->GetItem(0)});
    return constants;
}

// Answers from Blocks, the layout the vertex array was made with, so lists changed since then do
// not alter the result.
bool TGLVertexBuffer::Declares(GLuint location) const {
    if (!Created) return false;
    for (const TBlock& b : Blocks)
        if (b.Location == location) return true;
    return false;
}

GLuint TGLVertexBuffer::BufferName() const {
    return Created && DeviceObject ? ObjectOf(DeviceObject)->Buffer : 0;
}

bool TGLVertexBuffer::CreateDeviceObject() {
    auto* c = dynamic_cast<TGLContext*>(CurrentContext);
    if (!c || !c->F || c->Lost) return false;
    c->MakeCurrent();
    Blocks = Layout();
    if (Blocks.empty()) return false;
    VertexCount = Vertices->Count;
    // The blocks are contiguous, so the end of the last one is the size of the whole buffer.
    ByteSize = Blocks.back().Offset + Blocks.back().Size;
    QOpenGLFunctions_3_3_Core* f = c->F;
    auto object = std::make_shared<TGLBufferObject>();
    f->glGenBuffers(1, &object->Buffer);
    f->glGenVertexArrays(1, &object->Array);
    f->glBindVertexArray(object->Array);
    f->glBindBuffer(GL_ARRAY_BUFFER, object->Buffer);
    // Only reserves the storage; upload sends the contents block by block.
    f->glBufferData(GL_ARRAY_BUFFER, ByteSize, nullptr, GL_STATIC_DRAW);
    for (const TBlock& b : Blocks) {
        f->glEnableVertexAttribArray(b.Location);
        // The vertex array remembers the buffer bound to GL_ARRAY_BUFFER at this call, so the
        // buffer must be bound before the loop. The pointer argument is a byte offset into that
        // buffer.
        f->glVertexAttribPointer(b.Location, b.Components, b.Type, b.Normalised ? GL_TRUE : GL_FALSE,
                                 b.Stride, reinterpret_cast<const void*>(b.Offset));
    }
    // Unbound so that later attribute calls cannot change this array by accident.
    f->glBindVertexArray(0);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (!c->CheckGL("TGLVertexBuffer.DoCreate, glBufferData(" + std::to_string(ByteSize) + ")", true)) {
        f->glDeleteVertexArrays(1, &object->Array);
        f->glDeleteBuffers(1, &object->Buffer);
        // VertexCount keeps the count that failed, which Bind compares to decide whether another
        // attempt is due.
        Blocks.clear();
        return false;
    }
    // Stored before the fill because upload finds the buffer through DeviceObject.
    DeviceObject = object;
    Uploaded = false;
    return upload();
}

// Refills storage that already exists and never resizes it. Offsets and sizes come from Blocks and
// the data from the current lists, paired by index, so Bind calls this only after finding the
// count and the locations unchanged.
bool TGLVertexBuffer::upload() {
    auto* c = dynamic_cast<TGLContext*>(CurrentContext);
    TGLBufferObject* object = ObjectOf(DeviceObject);
    if (!c || !c->F || !object) return false;
    QOpenGLFunctions_3_3_Core* f = c->F;
    // The blocks point into the lists as they are now (same counts as at creation).
    std::vector<TBlock> now = Layout();
    f->glBindBuffer(GL_ARRAY_BUFFER, object->Buffer);
    for (std::size_t i = 0; i < Blocks.size() && i < now.size(); ++i)
        f->glBufferSubData(GL_ARRAY_BUFFER, Blocks[i].Offset, Blocks[i].Size, now[i].Source);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    // One-item lists are not in the buffer, so their values are taken again with every fill.
    Constants = ConstantLayout();
    Uploaded = c->CheckGL("TGLVertexBuffer.UpdateData, glBufferSubData");
    // After a GL error the copy counts as out of date, so the next Bind does not draw it as held.
    UpToDate = Uploaded;
    return Uploaded;
}

// The GL names are deleted only through a usable context; with a lost one just the record and the
// fields are cleared. VertexCount is left as it was.
void TGLVertexBuffer::DestroyDeviceObject() {
    if (TGLBufferObject* object = ObjectOf(DeviceObject)) {
        auto* c = dynamic_cast<TGLContext*>(CurrentContext);
        if (c && c->F && !c->Lost) {
            c->MakeCurrent();
            c->F->glDeleteVertexArrays(1, &object->Array);
            c->F->glDeleteBuffers(1, &object->Buffer);
        }
    }
    DeviceObject.reset();
    Blocks.clear();
    Constants.clear();
    ByteSize = 0;
    Uploaded = false;
    UpToDate = false;
}

bool TGLVertexBuffer::Bind(TRenderContext* context) {
    auto* c = dynamic_cast<TGLContext*>(context);
    if (!c || !c->F) return false;
    // A device copy that holds the lists is drawn as it is, whatever its owner kept of them.
    const bool held = UpToDate && Created && DeviceObject;
    // A mesh without vertices draws nothing, but is no failure: once filled it is made.
    if (!held && (!Vertices || Vertices->Count <= 0)) return false;
    c->MakeCurrent();
    if (!held && Created) {
        // A new count or another set of matching lists needs a new layout; else the data is sent again.
        std::vector<TBlock> now = Layout();
        // Giving a mesh a matching colour list, for instance, adds a block, so the sizes differ
        // and the buffer is made anew.
        bool same = Vertices->Count == VertexCount && now.size() == Blocks.size();
        for (std::size_t i = 0; same && i < now.size(); ++i)
            same = now[i].Location == Blocks[i].Location;
        if (!same)
            ReleaseDeviceObject();
        else if (!upload())
            return false;
    } else if (!held && Vertices->Count != VertexCount) {
        // A creation that failed for another count is tried again for this one.
        ReleaseDeviceObject();
    }
    EnsureCreated();
    // Creation can fail, so the result is looked at before the array is used.
    if (!Created || !DeviceObject) return false;
    c->F->glBindVertexArray(ObjectOf(DeviceObject)->Array);
    return c->CheckGL("TGLVertexBuffer.DeclareBuffer, glBindVertexArray");
}

bool TGLVertexBuffer::Unbind(TRenderContext* context) {
    (void)context;
    // The vertex array stays bound; Bind and Draw each bind the one they need.
    return true;
}

void TGLVertexBuffer::Draw(std::uint8_t kind, TRenderContext* context) {
    auto* c = dynamic_cast<TGLContext*>(context);
    if (!c || !c->F || !Created || !DeviceObject || VertexCount <= 0) return;
    if (PrimitiveCount(kind, VertexCount) <= 0) return;
    if (!c->PrepareMeshDraw()) return;
    // Bound again because making another buffer after Bind leaves no array bound.
    c->F->glBindVertexArray(ObjectOf(DeviceObject)->Array);
    // Undeclared lists read GL's current attribute values: a mesh without colours is white, as
    // the fixed-function pipeline takes a missing diffuse colour.
    QOpenGLFunctions* gl = c->GL->functions();
    if (!Declares(locColour)) gl->glVertexAttrib4f(locColour, 1, 1, 1, 1);
    // Current attribute values belong to the context and not to the vertex array, so they have to
    // be set for each draw.
    for (const TConstant& k : Constants)
        gl->glVertexAttrib3f(k.Location, k.Value.x, k.Value.y, k.Value.z);
    c->F->glDrawArrays(GLPrimitiveOf(kind), 0, VertexCount);
    // The next mesh without the list reads GL's first value again, as before this one.
    for (const TConstant& k : Constants)
        gl->glVertexAttrib4f(k.Location, 0, 0, 0, 1);
    c->CheckGL("TGLVertexBuffer.Draw, glDrawArrays");
    c->DrawIssued();
}

} // namespace render::gl
