/*
 * Turns a camera's view into one line of text and back, and enters two classes in the class
 * registry. Writing passes each number through ViewNumberText; reading splits the line and parses
 * every piece before the camera is changed. Both directions must keep the same order of values.
 */
#include "app/project/ProjectCommonCamera.h"

#include "app/modules/Modules.h"
#include "app/shell/Processor.h"

#include "foundation/ClassRegistry.h"
#include "foundation/StrUtils.h"

#include <cstdio>

namespace app {

// Fifteen digits can drop the last bits of a double: 0.1 + 0.2 becomes 0.3, so a restored view may
// differ minutely from the written one.
std::string ViewNumberText(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    std::string text = buffer;
    const char separator = foundation::DecimalSeparator();
    for (char& c : text)
        if (c == '.') c = separator;
    return text;
}

std::string TProjectCommonCamera::ViewAsText() {
    std::string text;
    const foundation::TMat4d m = LocalMatrix();
    for (int row = 0; row < 4; ++row) {
        const double values[4] = {m[row].x, m[row].y, m[row].z, m[row].w};
        for (double v : values) {
            if (!text.empty()) text += '|';
            text += ViewNumberText(v);
        }
    }
    for (double v : Frustum)
        text += '|' + ViewNumberText(v);
    return text;
}

void TProjectCommonCamera::RestoreViewFromText(const std::string& text) {
    const foundation::TStringList pieces = foundation::SplitByChars("|", text);
    if (pieces.size() != 22) return;
    double values[22];
    bool matrixOk = true, frustumOk = true;
    for (std::size_t i = 0; i < 22; ++i) {
        const bool ok = foundation::TryTextToFloat(pieces[i], values[i]);
        // The index picks the flag: piece 15 ends the matrix, piece 16 begins the frustum, so a
        // bad number spoils only its own part.
        if (!ok) (i < 16 ? matrixOk : frustumOk) = false;
    }
    if (matrixOk) {
        foundation::TMat4d m;
        for (int row = 0; row < 4; ++row)
            m[row] = {values[row * 4], values[row * 4 + 1], values[row * 4 + 2], values[row * 4 + 3]};
        SetLocalMatrix(m);
    }
    if (frustumOk) SetFrustum(values[16], values[17], values[18], values[19], values[20], values[21]);
}

void RegisterAppClasses() {
    using namespace foundation;
    const TBaseClass* classes[] = {&ClassOf<TProjectCommonCamera>(), &ClassOf<TModulesList>()};
    // A name already registered is passed over, so a repeated call adds nothing.
    for (const TBaseClass* cls : classes)
        if (!BaseClassRegistry().TryFind(cls->ClassName())) BaseClassRegistry().Register(*cls);
}

} // namespace app
