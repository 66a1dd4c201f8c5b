/*
 * Exercises class lookup by name, creation of objects through the class found, and questions about
 * inheritance and interfaces. The first test fills a registry of its own, while the next two
 * register into lists that outlive the test, so entries made there stay for later code in the same
 * process. The remaining tests ask class references directly and compare the answers of Supports
 * with those of dynamic_cast over many object layouts.
 */
#include "TestObjects.h"

#include "foundation/ClassRegistry.h"
#include "foundation/Exceptions.h"

#include <gtest/gtest.h>

#include <vector>

using namespace foundation;
using namespace testobjects;

namespace {

class TRegisteredA : public TNode {};
class TRegisteredB : public TRegisteredA {};

TEST(ClassRegistry, RegisterFindAndRefuse) {
    TBaseClassRegList reg;
    // Handed over with the most derived class first, yet TNode is expected at index 0 below, so
    // the list does not keep the order of registration.
    reg.RegisterArray({&ClassOf<TRegisteredB>(), &ClassOf<TNode>(), &ClassOf<TRegisteredA>()});
    EXPECT_EQ(reg.Count(), 3);
    EXPECT_EQ(&reg.Find("TRegisteredA"), &ClassOf<TRegisteredA>());
    // Lookup ignores case, but the class found still reports its name as declared.
    EXPECT_EQ(&reg.Find("tregistereda"), &ClassOf<TRegisteredA>());
    EXPECT_EQ(&reg.Find("TNODE"), &ClassOf<TNode>());
    EXPECT_EQ(reg.Classes()[0]->ClassName(), "TNode");
    try {
        reg.Register(ClassOf<TRegisteredA>());
        // FAIL leaves the test function at once, so a call that does not throw cannot slip past
        // the message check.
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
    // Registering a class twice is refused, so the flag keeps a repeated run of this test in one
    // process from registering again.
    static bool registered = false;
    if (!registered) {
        RegisterBaseClasses<TRegisteredA, TRegisteredB, TGlobalNode>();
        registered = true;
    }
    TOwned<TNode> owner(TBaseObject::CreateWithID<TNode>(nullptr, 7000));
    const TBaseClass& cls = FindBaseClass("tregisteredb");
    // Declared after owner and therefore destroyed before it, so the made object is released while
    // its owner still exists.
    TOwned<TBaseObject> made(cls.Create(owner.get()));
    EXPECT_EQ(typeid(*made), typeid(TRegisteredB));
    EXPECT_EQ(made->Owner, owner.get());
    EXPECT_TRUE(made->Tracked);
    EXPECT_GT(made->ID, 1000u);
    // An ID passed by the caller marks the object as fixed, in contrast to made, which got its ID
    // without one being asked for.
    TOwned<TBaseObject> fixed(FindBaseClass("TRegisteredA").CreateWithID(nullptr, 12));
    EXPECT_TRUE(fixed->FixedID);

    // For an empty name the last argument is the answer itself: true reports it as not derived,
    // false lets it pass.
    EXPECT_TRUE(BaseClassNotDerivedFrom("", ClassOf<TNode>(), true));
    EXPECT_FALSE(BaseClassNotDerivedFrom("", ClassOf<TNode>(), false));
    // A class counts as derived from itself.
    EXPECT_FALSE(BaseClassNotDerivedFrom("TRegisteredA", ClassOf<TRegisteredA>(), true));
    EXPECT_FALSE(BaseClassNotDerivedFrom("TRegisteredB", ClassOf<TNode>(), true));
    EXPECT_TRUE(BaseClassNotDerivedFrom("TRegisteredA", ClassOf<TRegisteredB>(), false));
    EXPECT_TRUE(BaseClassNotDerivedFrom("TGlobalNode", ClassOf<TRegisteredA>(), false));
    // A name that is not empty must be registered; the false given for empty names does not soften
    // this.
    EXPECT_THROW(BaseClassNotDerivedFrom("TNobody", ClassOf<TNode>(), false), EInvalidOperation);
}

struct TFrameworkBase : TObject {};
struct TFrameworkChild : TFrameworkBase {};

TEST(ClassRegistry, FrameworkClasses) {
    RegisterFrameworkClasses<TFrameworkChild>();
    // Here an unknown name is let through with false, where BaseClassNotDerivedFrom throws.
    EXPECT_FALSE(VclClassNotDerivedFrom("TUnknownControl", typeid(TFrameworkBase), true));
    EXPECT_TRUE(VclClassNotDerivedFrom("", typeid(TFrameworkBase), true));
    EXPECT_FALSE(VclClassNotDerivedFrom("tframeworkchild", typeid(TFrameworkBase), true));
    EXPECT_TRUE(VclClassNotDerivedFrom("TFrameworkChild", typeid(TNode), false));
}

TEST(ClassReferences, InheritanceThroughInterfacesAndAbstractClasses) {
    EXPECT_TRUE(ClassOf<TRegisteredB>().InheritsFrom(ClassOf<TBaseObject>()));
    // Interfaces are asked for by type_info, as they are not classes below TBaseObject.
    EXPECT_TRUE(ClassOf<TNamedNode>().InheritsFrom(typeid(INamedObject)));
    EXPECT_TRUE(ClassOf<TBaseOwnList>().InheritsFrom(typeid(IObjectID)));
    EXPECT_FALSE(ClassOf<TNode>().InheritsFrom(ClassOf<TRegisteredA>()));
    struct TAbstract : TBaseObject {
        virtual void Pure() = 0;
    };
    EXPECT_FALSE(ClassOf<TAbstract>().CanCreate());
    EXPECT_THROW(ClassOf<TAbstract>().Create(nullptr), Exception);
}

// Interface answers are kept per class: they stay those of dynamic_cast for classes that offer
// the interface at different places or not at all, for more classes than are kept at once, for
// an object made of two TObject parts (each asked through its own part) and for a class's
// own answers while its derived part is gone.
struct IProbe {
    virtual ~IProbe() = default;
    virtual int Probe() const = 0;
};
struct TPlainProbe : TObject, IProbe {
    int Probe() const override { return 1; }
};
// The 40 bytes push the IProbe part of TLateProbe further from the start than in TPlainProbe, so
// an offset kept for one class gives a wrong pointer for the other.
struct TPaddedProbe : TObject {
    char Padding[40] = {};
};
struct TLateProbe : TPaddedProbe, IProbe {
    int Probe() const override { return 2; }
};
struct TNoProbe : TObject {};
// Each N is a class of its own with its own answer, 108 for N = 8 up to 212 for N = 112, so a
// mix-up between classes shows in Probe.
template <int N>
struct TManyProbe : TObject, IProbe {
    char Padding[N] = {};
    int Probe() const override { return 100 + N; }
};
struct TLeftPart : TObject {};
struct TRightPart : TObject, IProbe {
    int Probe() const override { return 3; }
};
// Holds two TObject parts, so a plain conversion to TObject* is ambiguous and callers must cast to
// one side first.
struct TTwoParts : TLeftPart, TRightPart {};
// While its destruction runs in the base part, the object no longer offers the interface of the
// derived one.
struct TDyingBase : TObject {
    bool* sawProbe = nullptr;
    // By now the derived part is gone and the dynamic type is TDyingBase, so an answer kept for
    // TDyingProbe must not be used. sawProbe has to be set before the object dies.
    ~TDyingBase() override { *sawProbe = Supports<IProbe>(this) != nullptr; }
};
struct TDyingProbe : TDyingBase, IProbe {
    int Probe() const override { return 4; }
};

TEST(ClassReferences, SupportsAnswersAsDynamicCastWhateverTheClassesAsked) {
    TPlainProbe plain;
    TLateProbe late;
    TNoProbe none;
    TManyProbe<8> m8;
    TManyProbe<16> m16;
    TManyProbe<24> m24;
    TManyProbe<32> m32;
    TManyProbe<48> m48;
    TManyProbe<64> m64;
    TManyProbe<80> m80;
    TManyProbe<96> m96;
    TManyProbe<112> m112;
    TTwoParts two;
    std::vector<TObject*> objects = {&plain, &late, &none, &m8,  &m16,  &m24,   &m32,
                                     &m48,   &m64,  &m80,  &m96, &m112, nullptr};
    objects.push_back(static_cast<TLeftPart*>(&two));
    objects.push_back(static_cast<TRightPart*>(&two));
    for (int round = 0; round < 3; ++round)
        for (std::size_t k = 0; k < objects.size(); ++k) {
            // There are 15 entries and 7 shares no factor with 15, so a round visits each entry
            // once in a scattered order: 0, 7, 14, 6 and so on. The round number shifts the start
            // by one.
            TObject* obj = objects[(k * 7 + static_cast<std::size_t>(round)) % objects.size()];
            IProbe* expected = obj ? dynamic_cast<IProbe*>(obj) : nullptr;
            IProbe* got = Supports<IProbe>(obj);
            EXPECT_EQ(got, expected) << k;
            if (got) {
                EXPECT_EQ(got->Probe(), expected->Probe());
            }
        }
    EXPECT_EQ(Supports<IProbe>(static_cast<TRightPart*>(&two))->Probe(), 3);
    // Starts as true so that the final check also fails if the destructor never wrote to it.
    bool sawProbe = true;
    {
        TDyingProbe dying;
        dying.sawProbe = &sawProbe;
        EXPECT_NE(Supports<IProbe>(static_cast<TDyingBase*>(&dying)), nullptr);
    }
    EXPECT_FALSE(sawProbe);
}

} // namespace
