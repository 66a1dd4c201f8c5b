#pragma once
// The material tree of the property panel: one node per object part that carries a material,
// nested the way the parts are nested, each with a swatch (TMaterialSelector). A pick on a swatch
// calls its subtree's handler; the owner collects the key objects of the branch below the picked
// node and gives them the material.
//
// A listing clears the marks (ClearMarks), lets every object add or update its nodes (found again
// by their key objects) and removes what stayed unmarked (RemoveUnmarked).
#include "catalogue/MaterialPicker.h"
#include "ui/LogHooks.h"
#include "ui/TreeControl.h"

#include "foundation/BaseLists.h"
#include "foundation/MaterialTree.h"

#include <QPointer>

#include <string>
#include <vector>

namespace catalogue {

class TMaterialTreeControl;
class TMaterialTreeControlChild;

// The children area of a material tree.
class TMaterialTreeChildPlace : public ui::TTreeChildPlace {
public:
    using ui::TTreeChildPlace::TTreeChildPlace;
};

// A tree whose children area is a TMaterialTreeChildPlace and whose expand button never shows; it
// stays expanded.
class TCustomMaterialTreeControl : public ui::TTreeControl, public foundation::IMaterialTree {
public:
    explicit TCustomMaterialTreeControl(QWidget* parent = nullptr);
    ~TCustomMaterialTreeControl() override;

    // The nodes directly under this tree, in the order they were made.
    int NodeCount() const { return static_cast<int>(nodes_.size()); }
    TMaterialTreeControlChild* Node(int index) const { return nodes_[static_cast<std::size_t>(index)]; }
    // The node that holds this subtree (nil for the root).
    virtual TMaterialTreeControlChild* OwnerNode() const { return nullptr; }

    // Clears the used mark of every node, at every depth.
    void ClearMarks();
    // From the last node to the first: a marked node is cleaned first; an unmarked node goes (and
    // in the root also a node whose subtree became empty).
    void RemoveUnmarked();
    // Removes and frees one node of this tree.
    void RemoveNode(TMaterialTreeControlChild* node);
    // A new node in the children area (AddMaterialNode does the rest).
    TMaterialTreeControlChild* NewNode();

    // foundation::IMaterialTree
    foundation::IMaterialTree* AddOrUpdateMaterialNode(const std::string& caption,
                                                       foundation::TObject* keyObject,
                                                       foundation::TMaterialChangedHandler handler,
                                                       const std::string& materialName) override;
    foundation::IMaterialTree* AddMaterialNode(const std::string& caption, foundation::TObject* keyObject,
                                               foundation::TMaterialChangedHandler handler,
                                               const std::string& materialName) override;
    bool RemoveMaterialNode(foundation::TObject* keyObject) override;
    int MaterialNodeCount() override { return NodeCount(); }
    foundation::IMaterialTree* MaterialNode(int index) override;
    foundation::TObject* NodeKeyObject() override;
    std::string NodeMaterialName() override { return {}; }

protected:
    ui::TAutoAlignControl* GetChildPlaceClass() override;
    virtual bool IsRoot() const { return false; }

private:
    std::vector<TMaterialTreeControlChild*> nodes_;
    int serial_ = 0;
};

// The top of a material tree: no swatch of its own.
class TRootMaterialTreeControl : public TCustomMaterialTreeControl {
public:
    explicit TRootMaterialTreeControl(QWidget* parent = nullptr) : TCustomMaterialTreeControl(parent) {}

protected:
    bool IsRoot() const override { return true; }
};

// A subtree: a swatch in its head and the handler its picks call.
class TMaterialTreeControl : public TCustomMaterialTreeControl {
public:
    explicit TMaterialTreeControl(QWidget* parent = nullptr);

    TMaterialSelector* Selector() const { return selector_; }
    foundation::TMaterialChangedHandler Handler;

    TMaterialTreeControlChild* OwnerNode() const override;
    std::string NodeMaterialName() override;

    // Puts the swatch right of its caption, as wide as the caption is now.
    void PlaceSwatchBesideCaption();

protected:
    // The caption's size follows its font and text: the swatch moves with it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TMaterialSelector* selector_;
};

// One node: its key, used mark, key object and subtree. The usage log names it by its key.
class TMaterialTreeControlChild : public ui::TTreeControlChild, public ui::ILoggedControl {
public:
    explicit TMaterialTreeControlChild(QWidget* parent = nullptr);

    std::string NodeKey;
    bool Used = false;
    foundation::TObject* KeyObject = nullptr;
    TMaterialTreeControl* Subtree() const { return subtree_; }
    // The node's name in the tree: its key.
    std::string GetName() const { return NodeKey; }
    std::string GetLogName() override { return NodeKey; }

private:
    QPointer<TMaterialTreeControl> subtree_;
};

// Frees a tree widget: at once, or after the event when a swatch's pick is running (the widget
// may hold that swatch).
void FreeMaterialTreeWidget(QWidget* widget);
// Whether a swatch's pick is running its handler.
bool MaterialPickRunning();

// The node of the tree whose key object is keyObject (searched from the last node) is marked used
// and shows the material, with its handler set again; without one a new node is made with a swatch
// 150 pixels wide. Answers the node's subtree.
TMaterialTreeControl* AddOrUpdateMaterialNode(TCustomMaterialTreeControl* tree, const std::string& caption,
                                              foundation::TObject* keyObject,
                                              foundation::TMaterialChangedHandler handler,
                                              const std::string& materialName);
// A new node: key text = caption + material name + the number of nodes before it, marked used.
TMaterialTreeControl* AddMaterialNode(TCustomMaterialTreeControl* tree, const std::string& caption,
                                      foundation::TObject* keyObject,
                                      foundation::TMaterialChangedHandler handler,
                                      const std::string& materialName);
// The key objects of the subtree's node and of every node below it (depth first) go into the list;
// every swatch on the way shows the material.
void CollectMaterialNodeObjects(TCustomMaterialTreeControl* subtree, const std::string& materialName,
                                foundation::TBaseList* list);

} // namespace catalogue
