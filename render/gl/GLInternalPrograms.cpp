// The GL context's own programs and the draws of meshes: the depth-only, far-plane and colour
// programs, the pick-colour program, and the program that stands in for the fixed-function pipeline
// with the tracked state; texture stages and shader binding.
#include "render/gl/GLContext.h"

#include "render/gl/GLCheck.h"
#include "render/gl/GLResources.h"

#include "foundation/Exceptions.h"
#include "foundation/Streams.h"

#include <QOpenGLFunctions_3_3_Core>

namespace render::gl {

using namespace foundation;

// ---------------------------------------------------------------------------------------------
// Internal programs

GLuint TGLContext::program(const std::string& resource, GLint& wvpLoc, GLint& clipLoc) {
    // A missing source returns 0 and leaves wvpLoc and clipLoc as they were; a failed compile or
    // link returns 0 with both at -1. Callers test the returned name and keep it only when it is
    // nonzero, so a program that failed is tried again at the next draw that needs it.
    TMemoryStream stream;
    if (!FindProgramResourceFile(resource, stream)) {
        CheckResult(this, glResultNotAvailable, "TGLContext, program source " + resource, false);
        return 0;
    }
    std::string text(stream.Bytes().begin(), stream.Bytes().end()), vs, ps;
    THLShader::SplitSource(text, vs, ps);
    auto compile = [this](GLenum kind, const std::string& source) -> GLuint {
        GLuint s = F->glCreateShader(kind);
        const char* src = source.c_str();
        F->glShaderSource(s, 1, &src, nullptr);
        F->glCompileShader(s);
        GLint ok = 0;
        F->glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char log[1024] = {};
            F->glGetShaderInfoLog(s, sizeof log, nullptr, log);
            CheckResult(this, glResultInvalidCall,
                        std::string("TGLContext, compiling an internal program: ") + log, false);
            F->glDeleteShader(s);
            return 0;
        }
        return s;
    };
    // Both stages are compiled even if the first fails, so each reports its own log; whichever one
    // succeeded is still deleted further down.
    GLuint v = compile(GL_VERTEX_SHADER, vs), p = compile(GL_FRAGMENT_SHADER, ps);
    GLuint prog = 0;
    if (v && p) {
        prog = F->glCreateProgram();
        F->glAttachShader(prog, v);
        F->glAttachShader(prog, p);
        F->glLinkProgram(prog);
        GLint ok = 0;
        F->glGetProgramiv(prog, GL_LINK_STATUS, &ok);
        if (!ok) {
            CheckResult(this, glResultInvalidCall, "TGLContext, linking an internal program", false);
            F->glDeleteProgram(prog);
            prog = 0;
        }
    }
    // GL keeps a deleted shader alive while it is attached to a program, so the linked program is
    // unaffected and the shaders go away with it.
    if (v) F->glDeleteShader(v);
    if (p) F->glDeleteShader(p);
    wvpLoc = prog ? F->glGetUniformLocation(prog, "g_WorldViewProjMatrix") : -1;
    clipLoc = prog ? F->glGetUniformLocation(prog, "g_ClipPlanes") : -1;
    return prog;
}

void TGLContext::FillDepthFar() {
    if (!F) return;
    MakeCurrent();
    if (!depthProgram_) {
        GLint unused = -1;
        depthProgram_ = program("GLFILLDEPTH", unused, depthClipLoc_);
    }
    if (!depthProgram_) return;
    // The changes are made on a copy of State between PushState and PopState, so the caller's
    // state comes back after the draw.
    PushState();
    TGLState s = State;
    s.CullMode = 0;
    s.ClipPlanes = 0;
    s.DepthTest = true; // GL writes depth only with the test on
    s.DepthWrite = true;
    s.DepthFunc = 8;
    // With the colour and stencil masks at 0, the draw changes nothing but depth.
    s.ColorWriteMask = 0;
    s.StencilWriteMask = 0;
    applyState(s, false);
    PushMatrix(mtModelView);
    PushMatrix(mtProjection);
    // The caller's program is read from GL and put back, because PrepareMeshDraw decides how to
    // draw a mesh from the program that is current.
    GLint previous = 0;
    F->glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    F->glUseProgram(depthProgram_);
    // A core profile needs a vertex array object bound even here, where no vertex attributes are
    // set up and the program has to place the three vertices itself.
    F->glBindVertexArray(vao_);
    F->glDrawArrays(GL_TRIANGLES, 0, 3);
    F->glUseProgram(static_cast<GLuint>(previous));
    PopMatrix(mtProjection);
    PopMatrix(mtModelView);
    PopState();
    CheckGL("TGLContext.FillDepthFar, glDrawArrays");
}

TShader* TGLContext::UseDepthOnlyShader() {
    // The shader taken for the current one is answered only while its program is the one bound:
    // one unbound behind the context's back is forgotten, so that the caller does not bind it
    // again over what follows.
    if (CurrentShader && F) {
        MakeCurrent();
        GLint bound = 0;
        F->glGetIntegerv(GL_CURRENT_PROGRAM, &bound);
        auto* own = dynamic_cast<TGLShader*>(CurrentShader);
        // The name alone is not enough: ReleaseProgram can leave a program current in GL after it
        // was let go, so Bound is tested too. A CurrentShader that is not a TGLShader is also
        // forgotten.
        if (!own || !own->Bound || static_cast<GLint>(own->Program) != bound) CurrentShader = nullptr;
    }
    // Read after the check above, so the caller may get null. If there are no ShaderResources or
    // no such shader, nothing is bound and the previous shader is still returned.
    TShader* previous = CurrentShader;
    if (ShaderResources)
        if (TShader* s = ShaderResources->GetShader("VSOnly.SH", "")) s->Bind(this);
    return previous;
}

void TGLContext::UseResource(TRes* resource) {
    if (resource) resource->Use(this);
}

void TGLContext::clearStage(int stage) {
    // A texture unit holds a separate binding for each target, and which one is in use is not
    // recorded, so all three are cleared. The unit stays active; callers go back to unit 0
    // themselves. StageUnbinds goes up once per stage, not once per target.
    F->glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(stage));
    F->glBindTexture(GL_TEXTURE_2D, 0);
    F->glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    F->glBindTexture(GL_TEXTURE_3D, 0);
    ++StageUnbinds;
}

void TGLContext::SetTexture(int stage, TTexture* texture) {
    if (stage < 0 || stage >= 8) return;
    // Recorded even without GL functions and before any binding, so while a release is pending
    // Textures already shows the new value though GL still holds the old texture.
    Textures[stage] = texture;
    if (!F) return;
    const auto bit = static_cast<std::uint8_t>(1u << stage);
    GLuint name = TextureName(texture);
    if (!name && KeepReleasedBindings) {
        // Cleared in GL before the next mesh draw, unless a texture is set on the stage first.
        ReleasedStages |= bit;
        return;
    }
    // Cancels a pending release, or DropReleasedStages would unbind the texture set here. With
    // stages 0 and 3 pending (mask 9), setting stage 3 leaves mask 1.
    ReleasedStages &= static_cast<std::uint8_t>(~bit);
    MakeCurrent();
    if (name) {
        F->glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(stage));
        F->glBindTexture(TextureTarget(texture), name);
    } else {
        clearStage(stage);
    }
    // Sampler states are applied only if the bind raised no error, and while this stage's unit is
    // still the active one.
    if (texture && name) {
        if (CheckGL("TGLContext.SetTexture, glBindTexture", true)) texture->ApplySamplerStates(this);
    } else {
        CheckGL("TGLContext.SetTexture, glBindTexture");
    }
    F->glActiveTexture(GL_TEXTURE0);
}

void TGLContext::DropReleasedStages() {
    if (!ReleasedStages || !F) return;
    MakeCurrent();
    for (int stage = 0; stage < 8; ++stage)
        if (ReleasedStages & (1u << stage)) clearStage(stage);
    ReleasedStages = 0;
    F->glActiveTexture(GL_TEXTURE0);
    CheckGL("TGLContext.DropReleasedStages, glBindTexture");
}

void TGLContext::DropReleasedProgram() {
    if (!ReleasedProgram || !F) return;
    MakeCurrent();
    GLint current = 0;
    F->glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    // A program bound since the release is left alone; only the released one is unbound.
    if (static_cast<GLuint>(current) == ReleasedProgram) {
        F->glUseProgram(0);
        ++ProgramSwitches;
    }
    ReleasedProgram = 0;
}

bool TGLContext::TakeUpProgram(GLuint program) {
    // ReleasedProgram is 0 when nothing is pending, so the first test keeps a request for program
    // 0 from counting as kept. The pending release is cancelled either way, so a later
    // DropReleasedProgram cannot unbind the program taken up here.
    const bool kept = ReleasedProgram != 0 && ReleasedProgram == program;
    ReleasedProgram = 0;
    if (kept) {
        // Still current unless something bound another program since it was let go.
        GLint current = 0;
        F->glGetIntegerv(GL_CURRENT_PROGRAM, &current);
        if (static_cast<GLuint>(current) == program) return true;
    }
    F->glUseProgram(program);
    ++ProgramSwitches;
    return false;
}

void TGLContext::ReleaseProgram(GLuint program) {
    // The program stays current in GL until TakeUpProgram reclaims it, which saves a switch, or
    // DropReleasedProgram unbinds it. The context must already be current, as neither this nor
    // TakeUpProgram makes it so.
    if (KeepReleasedBindings && program) {
        ReleasedProgram = program;
        return;
    }
    ReleasedProgram = 0;
    F->glUseProgram(0);
    ++ProgramSwitches;
}

void TGLContext::ForgetProgram(GLuint program) {
    // GL may give a deleted program's name to a new one, so a pending release or cached uniform
    // locations left under the old name would be applied to the wrong program.
    if (ReleasedProgram == program) DropReleasedProgram();
    orientationLocations_.erase(program);
}

void TGLContext::SetShader(TShader* shader) {
    if (shader == CurrentShader) return;
    TShader* previous = CurrentShader;
    CurrentShader = shader;
    // Going from one shader to another only binds the new one; Unbind is called on the old one
    // only when the new shader is null.
    if (shader)
        shader->Bind(this);
    else if (previous)
        previous->Unbind(this);
}

bool TGLContext::BindFixedFunction(const TMat4s& worldViewProjection) {
    if (!F) return false;
    MakeCurrent();
    if (!fixedProgram_) {
        GLint unused = -1;
        // Both locations go to a throwaway variable, since every uniform is looked up into fixed_
        // below.
        fixedProgram_ = program("GLFIXED", unused, unused);
        if (!fixedProgram_) return false;
        auto at = [this](const char* name) { return F->glGetUniformLocation(fixedProgram_, name); };
        // The values fill fixed_ by position, so this order must match its field order; a swapped
        // pair would send values to the wrong uniforms.
        fixed_ = {at("g_WorldViewProjMatrix"),
                  at("g_ModelView"),
                  at("g_ClipPlanes"),
                  at("g_Lighting"),
                  at("g_Specular"),
                  at("g_ColorVertex"),
                  at("g_LightCount"),
                  at("g_LightPositions"),
                  at("g_MaterialDiffuse"),
                  at("g_MaterialAmbient"),
                  at("g_MaterialSpecular"),
                  at("g_MaterialEmissive"),
                  at("g_MaterialPower"),
                  at("g_Stage0"),
                  at("g_TextureFactor"),
                  at("g_Texture0")};
    }
    F->glUseProgram(fixedProgram_);
    F->glUniformMatrix4fv(fixed_.Wvp, 1, GL_FALSE, &worldViewProjection[0].x);
    TMat4s modelView = Mat4dToMat4s(Matrices.ModelView.Top());
    F->glUniformMatrix4fv(fixed_.ModelView, 1, GL_FALSE, &modelView[0].x);
    SendClipPlanes(fixed_.Clip, FlipsY());
    F->glUniform1i(fixed_.Lighting, State.Lighting);
    F->glUniform1i(fixed_.Specular, State.Specular);
    F->glUniform1i(fixed_.ColorVertex, State.ColorVertex);
    TVec3s lights[8] = {};
    int count = 0;
    // Enabled lights are packed to the front: with LightEnabled 10 (bits 1 and 3), positions 1 and
    // 3 become lights 0 and 1 and count is 2. Enabled lights past the eighth are dropped.
    for (std::size_t i = 0; i < LightPositions.size() && i < 32 && count < 8; ++i)
        if ((State.LightEnabled >> i) & 1) lights[count++] = LightPositions[i];
    F->glUniform1i(fixed_.LightCount, count);
    F->glUniform3fv(fixed_.Lights, 8, &lights[0].x);
    const TDeviceMaterial& m = State.Material;
    F->glUniform4fv(fixed_.Diffuse, 1, &m.Diffuse.x);
    F->glUniform4fv(fixed_.Ambient, 1, &m.Ambient.x);
    F->glUniform4fv(fixed_.SpecularColour, 1, &m.Specular.x);
    F->glUniform4fv(fixed_.Emissive, 1, &m.Emissive.x);
    F->glUniform1f(fixed_.Power, m.Power);
    std::uint32_t factor = State.TextureFactor;
    GLuint texture0 = TextureName(Textures[0]);
    // A nonzero texture factor wins over a texture on stage 0, which is why DrawSprite sets the
    // factor to 0 before drawing its texture.
    F->glUniform1i(fixed_.Stage0, factor != 0 ? 2 : texture0 ? 1 : 0);
    // The factor is packed with alpha in the top byte, then red, green and blue: 0x80FF4000 is
    // sent as about (1, 0.25, 0, 0.5).
    F->glUniform4f(fixed_.Factor, ((factor >> 16) & 255) / 255.0f, ((factor >> 8) & 255) / 255.0f,
                   (factor & 255) / 255.0f, ((factor >> 24) & 255) / 255.0f);
    F->glUniform1i(fixed_.Texture0, 0);
    return CheckGL("TGLContext.BindFixedFunction");
}

bool TGLContext::PrepareMeshDraw() {
    if (!F) return false;
    MakeCurrent();
    BindTarget(true);
    // Pending releases are carried out before the current program is read below; otherwise a
    // shader already let go would still be found current and would draw the mesh.
    DropReleasedStages();
    DropReleasedProgram();
    // A pick pass overrides any bound shader. The pick program is left current afterwards, and the
    // test further down keeps it from being taken for a caller's shader.
    if (PickNesting > 0) {
        if (!pickProgram_) {
            pickProgram_ = program("GLPICK", pickWvpLoc_, pickClipLoc_);
            if (!pickProgram_) return false;
            pickColourLoc_ = F->glGetUniformLocation(pickProgram_, "g_PickColor");
        }
        F->glUseProgram(pickProgram_);
        TMat4s wvp = SentWorldViewProjection();
        F->glUniformMatrix4fv(pickWvpLoc_, 1, GL_FALSE, &wvp[0].x);
        SendClipPlanes(pickClipLoc_, FlipsY());
        TVec4s colour = PickColourOf(PickColour);
        F->glUniform4fv(pickColourLoc_, 1, &colour.x);
        return CheckGL("TGLContext.PrepareMeshDraw, pick program");
    }
    GLint current = 0;
    F->glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    auto program = static_cast<GLuint>(current);
    // A compiled shader's program stays (its uniforms were sent when it was bound); only the
    // target's orientation is sent at each draw.
    if (program != 0 && program != fixedProgram_ && program != pickProgram_ && program != colourProgram_ &&
        program != depthProgram_) {
        // Locations are looked up once per program; a uniform the program lacks is cached as -1
        // and skipped.
        auto known = orientationLocations_.find(program);
        if (known == orientationLocations_.end())
            known = orientationLocations_
                        .emplace(program, TOrientationLocations{F->glGetUniformLocation(program, "g_FlipY"),
                                                                F->glGetUniformLocation(program, "g_TopRow")})
                        .first;
        // For a target 600 high that is not flipped, the top row has gl_FragCoord.y 599.5 and
        // g_TopRow is (-1, 600), giving 0.5; when flipped, (1, 0) leaves the coordinate as it is.
        if (GLint flip = known->second.FlipY; flip >= 0) F->glUniform1f(flip, FlipsY() ? -1.0f : 1.0f);
        // A pixel's row from the top of the target is g_TopRow.x * gl_FragCoord.y + g_TopRow.y.
        if (GLint rows = known->second.TopRow; rows >= 0)
            F->glUniform2f(rows, FlipsY() ? 1.0f : -1.0f,
                           FlipsY() ? 0.0f : static_cast<float>(targetHeight()));
        return true;
    }
    // Reached with no program current, or with one of the context's own left over from an earlier
    // draw.
    return BindFixedFunction(SentWorldViewProjection());
}

void TGLContext::CheckShadersBound() {
    GLint program = 0;
    if (F) {
        MakeCurrent();
        // A released program may still be current in GL; dropping it first keeps it from passing
        // as a bound shader. Without GL functions, program stays 0 and the exception is thrown as
        // well.
        DropReleasedProgram();
        F->glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    }
    if (program == 0) throw Exception("null vertex shader");
}

} // namespace render::gl
