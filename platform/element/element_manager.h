#pragma once
// Makes the geometry of an element type.
#include <cstdint>
#include <memory>

#include "platform/element/geometry.h"

class CElementManager {
public:
    // A new, empty geometry of the element type; null for a type no class stands for.
    static std::unique_ptr<CElemGeometry> Create(int32_t type);
    // The same into element (caller-owned, deleted with delete); false and element unchanged for an unknown
    // type.
    static bool CreateElement(CElemGeometry*& element, int32_t type);
};
