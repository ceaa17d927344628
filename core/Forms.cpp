/*
 * Keeps the one installed Forms object; forms() throws std::logic_error until setForms has
 * supplied one.
 */
#include "core/Forms.h"

#include <stdexcept>

namespace vesk {

namespace {
Forms* current = nullptr;
}

Forms& forms() {
    if (!current)
        throw std::logic_error("no forms installed");
    return *current;
}

void setForms(Forms* f) {
    current = f;
}

} // namespace vesk
