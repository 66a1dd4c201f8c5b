#include "print/Registration.h"

#include "app/Registration.h"
#include "foundation/ClassRegistry.h"
#include "print/PrnDimension.h"
#include "print/PrnSheets.h"
#include "print/PrnText.h"

namespace print {

void RegisterPrintClasses() {
    using namespace foundation;
    app::RegisterAllClasses();
    // In the order of the print classes' table; the scheme, snapshot, table, image, styled sheet
    // and message items take their places among them when they come.
    const TBaseClass* classes[] = {
        &ClassOf<TPrnSheetManager>(),   &ClassOf<TPrnSheet>(),       &ClassOf<TPrnRibbon>(),
        &ClassOf<TPrnRect>(),           &ClassOf<TPrnFrame>(),       &ClassOf<TPrnLineStyle>(),
        &ClassOf<TPrnText>(),           &ClassOf<TPrnDimension>(),   &ClassOf<TPrnShapeText>(),
        &ClassOf<TPrnShapeDimension>(), &ClassOf<TPrnCaptionText>(), &ClassOf<TPrnCaptionDimension>(),
        &ClassOf<TPrnDimensionArrow>()};
    for (const TBaseClass* cls : classes)
        if (!BaseClassRegistry().TryFind(cls->ClassName())) BaseClassRegistry().Register(*cls);
}

} // namespace print
