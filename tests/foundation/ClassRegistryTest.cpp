#include "TestObjects.h"

#include "foundation/ClassRegistry.h"
#include "foundation/Exceptions.h"

#include <gtest/gtest.h>

using namespace foundation;
using namespace testobjects;

namespace {

class TRegisteredA : public TNode {};
class TRegisteredB : public TRegisteredA {};

TEST(ClassRegistry, RegisterFindAndRefuse) {
    TBaseClassRegList reg;
    reg.RegisterArray({&ClassOf<TRegisteredB>(), &ClassOf<TNode>(), &ClassOf<TRegisteredA>()});
    EXPECT_EQ(reg.Count(), 3);
    EXPECT_EQ(&reg.Find("TRegisteredA"), &ClassOf<TRegisteredA>());
    EXPECT_EQ(&reg.Find("tregistereda"), &ClassOf<TRegisteredA>());
    EXPECT_EQ(&reg.Find("TNODE"), &ClassOf<TNode>());
    EXPECT_EQ(reg.Classes()[0]->ClassName(), "TNode");
    try {
        reg.Register(ClassOf<TRegisteredA>());
        FAIL();
    } catch (const EInvalidOperation& e) {
        EXPECT_STREQ(e.what(), "Базовый класс TRegisteredA уже зарегистрирован");
    }
    EXPECT_EQ(reg.Count(), 3);
    try {
        reg.Find("TMissing");
        FAIL();
    } catch (const EInvalidOperation& e) {
        EXPECT_STREQ(e.what(), "Базовый класс TMissing не зарегистрирован");
    }
    EXPECT_EQ(reg.TryFind("TMissing"), nullptr);
}

TEST(ClassRegistry, CreateByNameThroughTheProcessRegistry) {
    static bool registered = false;
    if (!registered) {
        RegisterBaseClasses<TRegisteredA, TRegisteredB, TGlobalNode>();
        registered = true;
    }
    TOwned<TNode> owner(TBaseObject::CreateWithID<TNode>(nullptr, 7000));
    const TBaseClass& cls = FindBaseClass("tregisteredb");
    TOwned<TBaseObject> made(cls.Create(owner.get()));
    EXPECT_EQ(typeid(*made), typeid(TRegisteredB));
    EXPECT_EQ(made->Owner, owner.get());
    EXPECT_TRUE(made->Tracked);
    EXPECT_GT(made->ID, 1000u);
    TOwned<TBaseObject> fixed(FindBaseClass("TRegisteredA").CreateWithID(nullptr, 12));
    EXPECT_TRUE(fixed->FixedID);

    EXPECT_TRUE(BaseClassNotDerivedFrom("", ClassOf<TNode>(), true));
    EXPECT_FALSE(BaseClassNotDerivedFrom("", ClassOf<TNode>(), false));
    EXPECT_FALSE(BaseClassNotDerivedFrom("TRegisteredA", ClassOf<TRegisteredA>(), true));
    EXPECT_FALSE(BaseClassNotDerivedFrom("TRegisteredB", ClassOf<TNode>(), true));
    EXPECT_TRUE(BaseClassNotDerivedFrom("TRegisteredA", ClassOf<TRegisteredB>(), false));
    EXPECT_TRUE(BaseClassNotDerivedFrom("TGlobalNode", ClassOf<TRegisteredA>(), false));
    EXPECT_THROW(BaseClassNotDerivedFrom("TNobody", ClassOf<TNode>(), false), EInvalidOperation);
}

struct TFrameworkBase : TObject {};
struct TFrameworkChild : TFrameworkBase {};

TEST(ClassRegistry, FrameworkClasses) {
    RegisterFrameworkClasses<TFrameworkChild>();
    EXPECT_FALSE(VclClassNotDerivedFrom("TUnknownControl", typeid(TFrameworkBase), true));
    EXPECT_TRUE(VclClassNotDerivedFrom("", typeid(TFrameworkBase), true));
    EXPECT_FALSE(VclClassNotDerivedFrom("tframeworkchild", typeid(TFrameworkBase), true));
    EXPECT_TRUE(VclClassNotDerivedFrom("TFrameworkChild", typeid(TNode), false));
}

TEST(ClassReferences, InheritanceThroughInterfacesAndAbstractClasses) {
    EXPECT_TRUE(ClassOf<TRegisteredB>().InheritsFrom(ClassOf<TBaseObject>()));
    EXPECT_TRUE(ClassOf<TNamedNode>().InheritsFrom(typeid(INamedObject)));
    EXPECT_TRUE(ClassOf<TBaseOwnList>().InheritsFrom(typeid(IObjectID)));
    EXPECT_FALSE(ClassOf<TNode>().InheritsFrom(ClassOf<TRegisteredA>()));
    struct TAbstract : TBaseObject {
        virtual void Pure() = 0;
    };
    EXPECT_FALSE(ClassOf<TAbstract>().CanCreate());
    EXPECT_THROW(ClassOf<TAbstract>().Create(nullptr), Exception);
}

} // namespace
