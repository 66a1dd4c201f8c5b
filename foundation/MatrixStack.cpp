/*
 * Keeps the live matrices in the first depth_ slots; Pop leaves storage allocated, and a later
 * Push overwrites it.
 */
#include "foundation/MatrixStack.h"

namespace foundation {

TDMatrixStack::TDMatrixStack() : storage_(1, IdentityMat4d) {}

void TDMatrixStack::Push() {
    ++depth_;
    // reserved_ starts at 0, so the first Push already grows the storage from 1 to 100 matrices.
    if (depth_ > reserved_) {
        reserved_ += 100;
        storage_.resize(std::size_t(reserved_));
    }
    storage_[depth_ - 1] = storage_[depth_ - 2];
}

void TDMatrixStack::Pop() {
    if (depth_ > 1) --depth_;
}

} // namespace foundation
