/*
 * Lists the print item classes and enters them into the base class registry. RegisterPrintClasses
 * lets the lower layers register first, then walks the list from PrintClasses, and last adds the
 * classes of the print module. No flag records that this has run: what is already in the registry,
 * looked up by class name, decides what is still to be added. The loop knows a class just by its
 * place in the list, so a new print item has to be added there.
 */
#include "print/Registration.h"

#include "app/shell/Registration.h"
#include "foundation/ClassRegistry.h"
#include "print/ModPrint.h"
#include "print/PrnDimension.h"
#include "print/PrnImages.h"
#include "print/PrnInfo.h"
#include "print/PrnSchemes.h"
#include "print/PrnSheets.h"
#include "print/PrnSnapshot.h"
#include "print/PrnStyledSheets.h"
#include "print/PrnTables.h"
#include "print/PrnText.h"

namespace print {

// The list is a function-local static, built on the first call, so the class objects are asked for
// at first use and not during the start-up of static objects, whose order across source files is
// not fixed. Later calls return the same vector. It holds plain pointers and owns none of the
// classes. The order is not base before derived: TPrnRibbon stands ahead of TPrnRect, which it
// derives from.
const std::vector<const foundation::TBaseClass*>& PrintClasses() {
    using foundation::ClassOf;
    // In the order of the print classes' table.
    static const std::vector<const foundation::TBaseClass*> classes = {&ClassOf<TPrnSchemeItem>(),
                                                                       &ClassOf<TPrnSnapshot>(),
                                                                       &ClassOf<TPrnCount>(),
                                                                       &ClassOf<TPrnSheetManager>(),
                                                                       &ClassOf<TPrnSheet>(),
                                                                       &ClassOf<TPrnStyledSheet>(),
                                                                       &ClassOf<TPrnMorlintSheet>(),
                                                                       &ClassOf<TPrnRibbon>(),
                                                                       &ClassOf<TPrnInfo>(),
                                                                       &ClassOf<TPrnRect>(),
                                                                       &ClassOf<TPrnFrame>(),
                                                                       &ClassOf<TPrnImage>(),
                                                                       &ClassOf<TPrnLiveImage>(),
                                                                       &ClassOf<TPrnLineStyle>(),
                                                                       &ClassOf<TPrnText>(),
                                                                       &ClassOf<TPrnTable>(),
                                                                       &ClassOf<TPrnTableCell>(),
                                                                       &ClassOf<TPrnLogoImage>(),
                                                                       &ClassOf<TPrnLogo2Image>(),
                                                                       &ClassOf<TPrnDimension>(),
                                                                       &ClassOf<TPrnSchemeWallItem>(),
                                                                       &ClassOf<TPrnSchemeFloorItem>(),
                                                                       &ClassOf<TPrnShapeText>(),
                                                                       &ClassOf<TPrnShapeDimension>(),
                                                                       &ClassOf<TPrnSchemeImage>(),
                                                                       &ClassOf<TPrnCaptionText>(),
                                                                       &ClassOf<TPrnCaptionDimension>(),
                                                                       &ClassOf<TPrnDimensionArrow>(),
                                                                       &ClassOf<TPrnCollectionsText>(),
                                                                       &ClassOf<TPrnFardenoSheet>(),
                                                                       &ClassOf<TPrnTotalCount>(),
                                                                       &ClassOf<TPrnSchemeNiche>(),
                                                                       &ClassOf<TPrnNicheSubitem>(),
                                                                       &ClassOf<TPrnDolvaneSheet>(),
                                                                       &ClassOf<TPrnLuskoSheet>(),
                                                                       &ClassOf<TPrnQuostalSheet>(),
                                                                       &ClassOf<TPrnMessage>()};
    return classes;
}

void RegisterPrintClasses() {
    using namespace foundation;
    // Runs before the loop, so a name that the lower layers have registered is found there and
    // keeps its entry.
    app::RegisterAllClasses();
    // The lookup goes by class name and not by address: of two classes with the same name, the
    // first one registered stays and the second is passed over. On a second run the names are
    // found and Register is not reached.
    for (const TBaseClass* cls : PrintClasses())
        if (!BaseClassRegistry().TryFind(cls->ClassName())) BaseClassRegistry().Register(*cls);
    // One name stands for the whole group here: once TModPrint is in the registry,
    // RegisterModPrintClasses is not called at all, whichever of its other classes are present.
    if (!BaseClassRegistry().TryFind("TModPrint")) RegisterModPrintClasses();
}

} // namespace print
