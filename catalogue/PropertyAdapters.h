#pragma once
// Property kinds of the panel for what is not a single value: the materials of the selection as a
// tree of swatches, a list of texts, and the mirror action of a mesh object.
#include "catalogue/MaterialTree.h"
#include "catalogue/StringListValue.h"
#include "ui/EditControl.h"
#include "ui/PropertyEditors.h"
#include "ui/PropertyList.h"

#include "foundation/Commands.h"
#include "foundation/PropertySource.h"

#include <QPointer>

#include <memory>
#include <string>
#include <vector>

namespace catalogue {

// The command a mesh object mirrors itself on.
inline constexpr std::uint8_t cmMirrorMesh = 125;
// The registered name of the string-list kind.
inline constexpr const char* pcStringListProperty = "TStringListProperty";
inline constexpr const char* pcObjectPropertyMaterials = "TObjectPropertyMaterials";

// The materials of the selected objects: every owner of a collected source fills the tree (command
// cmGetMaterials); a pick sends the material and the objects of the picked branch to the active
// module under the property's id.
class TObjectPropertyMaterials : public ui::TObjectProperty {
public:
    TObjectPropertyMaterials();
    ~TObjectPropertyMaterials() override;

    TRootMaterialTreeControl* Tree() const { return tree_; }

    ui::TValueBlock GetEditedValue() override { return nullptr; }
    void LayoutEditors() override;
    void CollectValue(foundation::TObject* source) override;
    void BuildLayout(const ui::Ref<ui::ILayoutManager>& manager) override;
    void ShowValue() override;
    void ResetState() override;
    void ReleaseLayout() override;
    void Destroy() override;

    // A pick on a subtree: its material and the objects below it go to the active module.
    void SetMaterials(foundation::IMaterialTree* subtree);

protected:
    void CollectWidgets(std::vector<QWidget*>& widgets) override;

private:
    QPointer<TRootMaterialTreeControl> tree_;
    bool settingMaterials_ = false;
    bool destroying_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// A list of texts of the selected objects: state 0 nothing collected, 1 one common list, 2 the
// lists differ (the edits then start empty).
class TStringListProperty : public ui::TObjectProperty {
public:
    std::vector<std::string> Strings;
    std::vector<std::string> Captions;
    std::uint8_t State = 0;
    std::vector<QPointer<ui::TEditControl>> Edits;

    ui::TValueBlock GetEditedValue() override { return nullptr; }
    foundation::TSetPropertyParamsClass GetParamsClass() override;
    void PrepareParams(void* sender, foundation::TSetPropertyParams* params) override;
    void CreateEditors() override;
    void LayoutEditors() override;
    void CollectValue(foundation::TObject* source) override;
    void ShowValue() override;
    void ResetState() override;

    // The group-panel arrangement: labels left of the edits (spacing 2), the edits in one column
    // at the widest label + the spacing + half the free width, rows edit height + 5 apart below
    // the panel's existing controls (+ 5); the panel's height ends at the last edit.
    void CreateGroupPanel(QWidget* panel);

protected:
    void CollectWidgets(std::vector<QWidget*>& widgets) override;
};

// The mirror action of a mesh object, offered as a button; the button sends cmMirrorMesh.
namespace detail {
// The two interfaces name their caption alike; these give each its own answer.
class TActionCaptionPart : public foundation::IActionCaption {
public:
    std::string GetCaption() override { return ActionCaption(); }
    virtual std::string ActionCaption() = 0;

protected:
    ~TActionCaptionPart() = default;
};
class TPropertySourcePart : public foundation::IPropertySource {
public:
    std::string GetCaption() override { return SourceCaption(); }
    virtual std::string SourceCaption() = 0;

protected:
    ~TPropertySourcePart() = default;
};
} // namespace detail

class TMeshMirrorProperty : public foundation::TBaseObject,
                            public detail::TActionCaptionPart,
                            public detail::TPropertySourcePart {
public:
    // The button's caption.
    std::string ActionCaption() override;
    // The caption of the property's group.
    std::string SourceCaption() override;
    std::string PropertyClass() override { return foundation::pcExecProperty; }
    void RegisterValue(foundation::TRegisterValueCallback, ui::TPropertyList*) override {}
    // The press reaches the objects as the command itself; no value changes.
    void ApplyEdit(foundation::TSetPropertyParams*) override {}
};

// Registers the kinds above with the property panel.
void RegisterPropertyAdapters();

} // namespace catalogue
