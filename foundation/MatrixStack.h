#pragma once
// A stack of double-precision placements for walks over object trees: each node pushes, multiplies
// its local matrix in, works with the top and pops.

#include "foundation/Matrices.h"

#include <cstdint>
#include <vector>

namespace foundation {

class TDMatrixStack {
public:
    // Depth 1 with the identity on top.
    TDMatrixStack();

    TMat4d GetTop() const { return storage_[depth_ - 1]; }
    // The top itself; valid until the next Push, which may move the storage.
    TMat4d& Top() { return storage_[depth_ - 1]; }
    const TMat4d& Top() const { return storage_[depth_ - 1]; }
    void LoadIdentity() { Top() = IdentityMat4d; }
    void LoadMatrix(const TMat4d& m) { Top() = m; }
    // top := m x top: m applies to a point before the transforms already accumulated.
    void MultMatrix(const TMat4d& m) { Top() = Mat4dMultiply(m, Top()); }
    // Duplicates the top; room grows in steps of 100 matrices.
    void Push();
    // Drops the top; the base matrix always stays.
    void Pop();

    std::int32_t Depth() const { return depth_; }
    std::int32_t ReservedLength() const { return reserved_; }

private:
    std::vector<TMat4d> storage_;
    std::int32_t depth_ = 1;
    std::int32_t reserved_ = 0;
};

} // namespace foundation
