/*
 * Prepares, copies and releases the per-frame pass record and runs its deferred draw list. Each
 * queued element keeps a snapshot of matrix and light, so DrawSecondPass can draw it later
 * whatever the context holds by then. A record needs InitRenderPass before use and FreeRenderPass
 * at the end, and a saved copy needs its own release.
 */
#include "render/RenderPass.h"

#include "render/RenderContext.h"
#include "render/RenderServices.h"

namespace render {

using namespace foundation;

void TSecondPassElement::Assign(TBaseObject* source) {
    // A null source or another type skips these fields but still reaches the base Assign.
    if (auto* other = dynamic_cast<TSecondPassElement*>(source)) {
        ModelView = other->ModelView;
        Draw = other->Draw;
        Argument = other->Argument;
        Light = other->Light;
    }
    TSimpleObject::Assign(source);
}

void TSecondPassList::CopyElementsFrom(const TSecondPassList& other) {
    Clear();
    for (int i = 0; i < other.Count; ++i) {
        auto* copy = TBaseObject::New<TSecondPassElement>(this);
        copy->Assign(other.Element(i));
        Add(copy);
    }
}

void InitRenderPass(TRenderPass& pass, scene::TScene* scene, TRenderContext* context, std::uint32_t flags) {
    pass = TRenderPass{};
    pass.Scene = scene;
    pass.Context = context;
    pass.RenderFlags = context ? context->RenderFlags : 0;
    // Flags of 17 (16 + 1) set ShadowCubePass and FlagBit0 and leave the other flag bytes false.
    pass.FlagBit0 = (flags & rpFlagBit0) != 0;
    pass.FlagBit1 = (flags & rpFlagBit1) != 0;
    // Sampled here, so later changes to the movement state don't reach this record.
    pass.ReflectionsSuspended = ReflectionsSuspended();
    pass.FlagBit9 = (flags & rpFlagBit9) != 0;
    pass.FlagBit3 = (flags & rpFlagBit3) != 0;
    pass.ShadowCubePass = (flags & rpShadowCube) != 0;
    pass.FlagBit10 = (flags & rpFlagBit10) != 0;
    pass.LightPosition = SceneLightPosition;
    pass.PassMatrix = IdentityMat4d;
    pass.FloorHeight = SceneFloorHeight;
    pass.SecondPass = TBaseObject::New<TSecondPassList>(nullptr);
}

void FreeRenderPass(TRenderPass& pass) {
    FreeAndNil(pass.SecondPass);
}

void SaveRenderPass(const TRenderPass& pass, TRenderPass& copy) {
    copy = pass;
    // The assignment above copied the list pointer; without a new list both records would free the
    // same one.
    copy.SecondPass = TBaseObject::New<TSecondPassList>(nullptr);
    if (pass.SecondPass) copy.SecondPass->CopyElementsFrom(*pass.SecondPass);
}

void RestoreRenderPass(const TRenderPass& copy, TRenderPass& pass) {
    // Held aside because the record assignment overwrites the pointer.
    TSecondPassList* own = pass.SecondPass;
    pass = copy;
    pass.SecondPass = own;
    // Elements queued since the save are dropped: 2 saved and 3 added later leave 2.
    if (own) {
        if (copy.SecondPass)
            own->CopyElementsFrom(*copy.SecondPass);
        else
            own->Clear();
    }
}

void QueueSecondPass(TSecondPassList* list, TRenderPass& pass, std::uint8_t argument,
                     TSecondPassRoutine routine) {
    if (!list) return;
    auto* e = TBaseObject::New<TSecondPassElement>(list);
    // Without a context the element keeps the identity matrix and a zero light.
    if (pass.Context) {
        pass.Context->GetMatrixOfType(mtModelView, e->ModelView);
        e->Light = pass.Context->LightPosition;
    }
    e->Draw = routine;
    e->Argument = argument;
    list->Add(e);
}

void DrawSecondPass(TSecondPassList* list, TRenderPass& pass) {
    if (!list || list->Count == 0 || !pass.Context) return;
    TRenderContext* context = pass.Context;
    TMat4d saved;
    context->GetMatrixOfType(mtModelView, saved);
    try {
        // Count is read again on each turn, so elements appended by a routine are drawn too.
        for (int i = 0; i < list->Count; ++i) {
            TSecondPassElement* e = list->Element(i);
            context->SetMatrixOfType(mtModelView, e->ModelView);
            context->SetLightPosition(e->Light);
            if (e->Draw.Routine) e->Draw.Routine(e->Draw.Self, pass, e->Argument);
        }
    } catch (...) {
        context->SetMatrixOfType(mtModelView, saved);
        throw;
    }
    context->SetMatrixOfType(mtModelView, saved);
}

} // namespace render
