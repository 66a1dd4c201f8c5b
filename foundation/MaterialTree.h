#pragma once
// The material tree of the property panel as the model sees it. When the panel lists the materials
// of a selection it sends cmGetMaterials with a TGetMaterialsParams whose Tree is the tree to fill;
// every object that carries materials adds (or updates) one node per part under the tree, and
// nested parts under the subtree that call answers. Nodes are found by their key object, so a
// second listing of the same object updates its node; nodes no listing touched are removed
// afterwards by the tree's owner. A pick on a node's swatch calls the node's handler with its
// subtree.
//
// No reference counting: the tree belongs to the panel and lives while the listing runs.
#include "foundation/BaseClass.h"

#include <functional>
#include <string>

namespace foundation {

class IMaterialTree;

// Called with the subtree whose swatch took a new material.
using TMaterialChangedHandler = std::function<void(IMaterialTree* subtree)>;

class IMaterialTree {
public:
    // The node of this tree that stands for keyObject (searched from the last node), marked as
    // used, its swatch showing materialName and its handler replaced; a new node when there is
    // none. Answers the node's subtree, for nested nodes.
    virtual IMaterialTree* AddOrUpdateMaterialNode(const std::string& caption, TObject* keyObject,
                                                   TMaterialChangedHandler handler,
                                                   const std::string& materialName) = 0;
    // Always a new node (marked as used); answers its subtree.
    virtual IMaterialTree* AddMaterialNode(const std::string& caption, TObject* keyObject,
                                           TMaterialChangedHandler handler,
                                           const std::string& materialName) = 0;
    // Removes and frees the node of keyObject (with its subtree); false when there is none.
    virtual bool RemoveMaterialNode(TObject* keyObject) = 0;
    // The nodes directly under this tree.
    virtual int MaterialNodeCount() = 0;
    virtual IMaterialTree* MaterialNode(int index) = 0;
    // The object the node of this subtree stands for (nil for the root).
    virtual TObject* NodeKeyObject() = 0;
    // The material the subtree's swatch shows (empty for the root).
    virtual std::string NodeMaterialName() = 0;

protected:
    ~IMaterialTree() = default;
};

} // namespace foundation
