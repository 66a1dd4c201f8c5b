#pragma once
// The property-panel row of a lockable plan dimension (the skewed corner's BC, CD and DE): the
// number edit of a double property with a lock button beside it. The lock travels with the edit
// (TSetDoubleLockedPropertyParams) to the dimensions, which store it.
#include "ui/GraphicButtons.h"
#include "ui/PropertyEditors.h"

#include <QPointer>

#include <cstdint>

namespace tiling {

class TDoubleLockedProperty : public ui::TDoubleProperty {
public:
    // The lock state shown and sent.
    std::uint8_t LockState = 0;
    // 0: nothing collected yet; 1: every collected dimension has LockState; 2: they differ.
    std::uint8_t LockMode = 0;
    QPointer<ui::TCustomStyleButton> LockButton;

    foundation::TSetPropertyParamsClass GetParamsClass() override;
    void PrepareParams(void* sender, foundation::TSetPropertyParams* params) override;
    void CreateEditors() override;
    void LayoutEditors() override;
    void CollectValue(foundation::TObject* source) override;
    void ShowValue() override;
    void ResetState() override;

    // A click on the lock button: a final edit that sends the button's state as the lock.
    void LockClicked(ui::TCustomStyleButton* button);

protected:
    void CollectWidgets(std::vector<QWidget*>& widgets) override;

private:
    void ShowLock();
};

// Registers the lock row as a property class (again: nothing).
void RegisterLockRowProperty();

} // namespace tiling
