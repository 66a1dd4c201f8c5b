#include "foundation/ClusteredIO.h"

#include "foundation/ClassRegistry.h"
#include "foundation/Clusters.h"
#include "foundation/Exceptions.h"
#include "foundation/LoadFixups.h"

namespace foundation {
namespace {

std::uint32_t FlagsOf(TObject* obj) {
    if (TBaseObject* base = obj ? obj->AsBaseObject() : nullptr) return base->Flags;
    IChangeFlags* flags = Supports<IChangeFlags>(obj);
    return flags ? flags->GetFlags() : 0;
}

} // namespace

bool WritesOwnRecords(const TClusterWriteContext& context, TObject* obj) {
    return context.WriteAll || (FlagsOf(obj) & cfChanged) != 0;
}

bool WritesChildren(const TClusterWriteContext& context, TObject* obj) {
    return context.WriteAll || (!context.KeepFlags && (FlagsOf(obj) & cfChildChanged) != 0);
}

void WriteObjectIDRecord(TClusterWriteContext& context, TBaseObject* obj) {
    context.Writer->WriteCardinal(tagBaseObjectID, obj->ID);
}

bool ReadObjectIDRecord(TClusterReadContext& context, TBaseObject* obj) {
    if (context.Reader->Tag() != tagBaseObjectID) return false;
    std::uint32_t id = context.Reader->GetCardinal();
    if (context.UseIDMap) {
        if (context.Identor) context.Identor->AddObject(std::to_string(id), obj);
    } else {
        obj->SetID(id);
    }
    return true;
}

void EndObjectWrite(const TClusterWriteContext& context, TObject* obj) {
    if (context.KeepFlags) return;
    if (IChangeFlags* flags = Supports<IChangeFlags>(obj)) flags->MaskFlags(cfKeepMask);
}

TBaseObject* CreateChildOfClass(TClusterReadContext&, TObject* owner, const std::string& className,
                                std::uint32_t id, const TBaseClass* defaultClass,
                                const TBaseClass* requiredBase) {
    const TBaseClass* cls = className.empty() ? defaultClass : &FindBaseClass(className);
    if (!cls) return nullptr;
    if (requiredBase && !cls->InheritsFrom(*requiredBase))
        throw Exception("Class " + cls->ClassName() + " is not a " + requiredBase->ClassName());
    TBaseObject* obj = cls->Create(owner);
    if (id != 0) obj->SetID(id);
    return obj;
}

} // namespace foundation
