/*
 * Makes a default-constructed geometry object for a type number, ready to be filled through the
 * common base class. Create holds the mapping from number to class and returns the object in a
 * unique_ptr; CreateElement wraps it for callers that work with raw pointers. A further geometry
 * class needs its own case in the switch to be creatable here.
 */
#include "platform/element/element_manager.h"

#include "platform/element/geo_compound.h"
#include "platform/element/geo_line.h"
#include "platform/element/geo_point.h"
#include "platform/element/geo_region.h"
#include "platform/element/geo_triangle.h"

std::unique_ptr<CElemGeometry> CElementManager::Create(int32_t type) {
    switch (type) {
        case VrGeoType::kPoint:
            return std::make_unique<CGeoPoint>();
        case VrGeoType::kLine:
            return std::make_unique<CGeoLine>();
        case VrGeoType::kRegion:
            return std::make_unique<CGeoRegion>();
        case VrGeoType::kLineM:
            return std::make_unique<CGeoLineM>();
        case VrGeoType::kPointZ:
            return std::make_unique<CGeoPointZ>();
        case VrGeoType::kLineZ:
            return std::make_unique<CGeoLineZ>();
        case VrGeoType::kRegionZ:
            return std::make_unique<CGeoRegionZ>();
        case VrGeoType::kMultiPointZ:
            return std::make_unique<CGeoMultiPointZ>();
        case VrGeoType::kTriangle:
            return std::make_unique<CGeoTriangle>();
        case VrGeoType::kPointGL:
            return std::make_unique<CGeoPointGL>();
        case VrGeoType::kPoint3:
            return std::make_unique<CGeoPoint3>();
        case VrGeoType::kCompound:
            return std::make_unique<CGeoCompound>();
        case VrGeoType::kRaw:
            return std::make_unique<CGeoRaw>();
        // An unknown type gives a null pointer, which callers must test before use.
        default:
            return nullptr;
    }
}

bool CElementManager::CreateElement(CElemGeometry*& element, int32_t type) {
    std::unique_ptr<CElemGeometry> made = Create(type);
    if (!made) return false;
    // Ownership passes to the caller, and whatever element pointed to before is not freed. For an
    // unknown type this line is not reached and element keeps its old value.
    element = made.release();
    return true;
}
