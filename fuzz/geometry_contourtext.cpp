// Contour texts from bytes: any text loads or is refused with the loader's error, never a crash,
// and whatever was read is a usable contour set (bounds, areas, orientation, a boolean union).
#include "foundation/Exceptions.h"
#include "foundation/TextFile.h"
#include "geometry/ContourText.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

using namespace geometry;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool registered = [] {
        RegisterContourClasses();
        return true;
    }();
    (void)registered;
    foundation::TOwned<TContours> set(foundation::TBaseObject::New<TSimpleContours>(nullptr));
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        LoadFromStream(*set, in);
    } catch (const foundation::Exception&) {
        // refused: the rings read so far stay
    } catch (const foundation::ETextFileError&) {}
    int vertices = 0;
    for (int r = 0; r < set->Count; ++r) {
        const TContour* ring = set->GetContour(r);
        vertices += ring->Count;
        volatile double area = ring->SignedArea();
        volatile bool ccw = ring->IsCounterClockwise();
        (void)area;
        (void)ccw;
    }
    TVec3d lo{}, hi{};
    set->GetBounds(lo, hi);
    if (vertices <= 64) {
        foundation::TOwned<TContours> united(set->BooleanOp(TBooleanOperation::ADD, nullptr));
        volatile double area = united->ContoursTotalArea();
        (void)area;
    }
    return 0;
}
