#pragma once
// The property kinds: the classes a value source names through IPropertySource::PropertyClass. Each
// creates its editor controls once, lays them out into the property's container in every panel
// build, merges the values of the selected objects, shows the merged value and hands an edited value
// to ApplyEdit. Numbers are labelled edit controls, buttons themed buttons.
//
// The editors' object names are what the usage log calls them: "D_<id>_<index>" for a number,
// "V3_<component>_<id>_<index>" for the edits of a vector, "SL<id>_<index>" / "SL2<id>_<index>" for
// the size blocks.
#include "ui/EditControl.h"
#include "ui/GraphicButtons.h"
#include "ui/PropertyList.h"
#include "ui/SizeBlock.h"

#include <QPointer>

#include <cstdint>
#include <limits>
#include <string>

namespace ui {

// A number.
class TDoubleProperty : public TObjectProperty {
public:
    std::string Units;
    double NormalStep = 0, CtrlStep = 0, ShiftStep = 0, ShCtrlStep = 0;
    double Scale = 1;
    double MinValue = std::numeric_limits<double>::quiet_NaN();
    double MaxValue = std::numeric_limits<double>::quiet_NaN();
    QPointer<TEditControl> Edit;
    double Value = 0;

    TValueBlock GetEditedValue() override;
    const foundation::TBaseClass& GetValuesListClass() override;
    void CreateEditors() override;
    void LayoutEditors() override;
    void CollectValue(foundation::TObject* source) override;
    void ShowValue() override;

protected:
    void CollectWidgets(std::vector<QWidget*>& widgets) override;
    // Shows the merged value, with or without regard to the keyboard focus.
    void ShowInEdit(bool evenFocused);
    // The edit and its units label in a 3 x 1 table; the caption label in a group.
    void LayoutNumberTable();
};

// An offset aligned to its start side or to its end side.
class TDoubleAlignedProperty : public TDoubleProperty {
public:
    std::uint8_t Side = 0;
    bool Aligned = false;
    std::uint8_t SideState = vsNone;
    std::uint8_t AlignedState = vsNone;
    QPointer<TCustomStyleButton> SideButtons[2];

    foundation::TSetPropertyParamsClass GetParamsClass() override;
    void PrepareParams(void* sender, foundation::TSetPropertyParams* params) override;
    void CreateEditors() override;
    void LayoutEditors() override;
    void CollectValue(foundation::TObject* source) override;
    void ShowValue() override;
    void ResetState() override;

    // A click on a side button (0 start, 1 end).
    void SideButtonClicked(int button);

protected:
    void CollectWidgets(std::vector<QWidget*>& widgets) override;

private:
    void ShowButtons();
};

// Three numbers.
class TObjectPropertyVec3 : public TObjectProperty {
public:
    std::string Captions[3], Units[3], Hints[3];
    foundation::TVec3d NormalSteps{}, CtrlSteps{}, ShiftSteps{}, ShCtrlSteps{};
    foundation::TVec3d Scales{1, 1, 1};
    QPointer<TEditControl> Edits[3];
    foundation::TVec3d Value{};

    TValueBlock GetEditedValue() override;
    const foundation::TBaseClass& GetValuesListClass() override;
    void CreateEditors() override;
    void LayoutEditors() override;
    void CollectValue(foundation::TObject* source) override;
    void ShowValue() override;

    // The component an editor stands for (-1: none of the edits).
    int ComponentOf(const void* sender) const;

protected:
    void CollectWidgets(std::vector<QWidget*>& widgets) override;
    void ShowInEdits(bool evenFocused);
};

// A position: three numbers in one row.
class TObjectPropertyPos3 : public TObjectPropertyVec3 {
public:
    void LayoutEditors() override;
};

// A size with axis locks.
class TObjectPropertySize : public TObjectPropertyVec3 {
public:
    QPointer<TSizeBlockControl> SizeBlock;

    foundation::TSetPropertyParamsClass GetParamsClass() override;
    void PrepareParams(void* sender, foundation::TSetPropertyParams* params) override;
    void CreateEditors() override;
    void LayoutEditors() override;

protected:
    void CollectWidgets(std::vector<QWidget*>& widgets) override;
    virtual int Components() const { return 3; }
    virtual TSizeBlockControl* NewSizeBlock() const;
    virtual std::string SizeBlockName() const;
};

// A size of two components (the third edit hidden).
class TObjectPropertySize2 : public TObjectPropertySize {
protected:
    int Components() const override { return 2; }
    TSizeBlockControl* NewSizeBlock() const override;
    std::string SizeBlockName() const override;
};

// An action button.
class TExecProperty : public TObjectProperty {
public:
    std::string ButtonText;
    QPointer<TCustomStyleButton> Button;

    TValueBlock GetEditedValue() override { return nullptr; }
    void CreateEditors() override;
    void LayoutEditors() override;
    void CollectValue(foundation::TObject* source) override;
    void ShowValue() override {}

protected:
    void CollectWidgets(std::vector<QWidget*>& widgets) override;
};

} // namespace ui
