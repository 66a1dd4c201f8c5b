/*
 * Builds and maintains the nested material nodes of a tree and routes a pick on a node's swatch to
 * the handler stored in that node's subtree. A listing runs in a fixed order: marks are cleared,
 * nodes are added or updated by key object, which marks them, and then unmarked nodes are removed.
 * Each node creates its own subtree, so the same code serves every level. Handlers run while a
 * file-wide depth counter is raised, and freeing a node consults that counter to choose between
 * immediate and deferred deletion.
 */
#include "catalogue/MaterialTree.h"

#include "ui/Theme.h"

#include <QEvent>
#include <QPalette>

namespace catalogue {

namespace {

// Set while a swatch's pick runs its handler: a node removed meanwhile is freed later, not under
// the running event of its own swatch.
int pickDepth = 0;

} // namespace

bool MaterialPickRunning() {
    return pickDepth > 0;
}

void FreeMaterialTreeWidget(QWidget* node) {
    if (!node) return;
    if (pickDepth > 0) {
        // Out of the tree at once, freed by the event loop once the running event is over.
        node->hide();
        // Once detached, the node is no longer destroyed along with the tree, so the deferred
        // delete is what frees it.
        node->setParent(nullptr);
        node->deleteLater();
    } else {
        delete node;
    }
}

// ---- TCustomMaterialTreeControl ---------------------------------------------------------------

TCustomMaterialTreeControl::TCustomMaterialTreeControl(QWidget* parent) : ui::TTreeControl(parent) {
    SetNoExpandButton(true);
    // Expanded from the start: the children area is made (ours) and shown.
    ExpandButton()->Click();
}

TCustomMaterialTreeControl::~TCustomMaterialTreeControl() = default;

// Makes a new area on each call, with this tree as parent. A call made during this class's
// constructor resolves to this version, even if a derived class overrides it.
ui::TAutoAlignControl* TCustomMaterialTreeControl::GetChildPlaceClass() {
    return new TMaterialTreeChildPlace(this);
}

TMaterialTreeControlChild* TCustomMaterialTreeControl::NewNode() {
    auto* node = CreateTreeChild<TMaterialTreeControlChild>(ChildPlace());
    // The serial only grows, so tags start at 1 and are not reused: after three nodes and one
    // removal, the next tag is 4.
    ui::SetControlTag(node, ++serial_);
    // The list holds plain pointers, so a node must leave through RemoveNode or its entry here
    // would dangle.
    nodes_.push_back(node);
    node->show();
    return node;
}

// Searches only this tree's direct nodes; a node from another level is left untouched.
void TCustomMaterialTreeControl::RemoveNode(TMaterialTreeControlChild* node) {
    for (auto it = nodes_.begin(); it != nodes_.end(); ++it)
        if (*it == node) {
            // The entry goes before the widget, so the list never holds a freed node. The erase
            // invalidates the iterator, hence the return below.
            nodes_.erase(it);
            FreeMaterialTreeWidget(node);
            RequestAlign();
            return;
        }
}

void TCustomMaterialTreeControl::ClearMarks() {
    for (TMaterialTreeControlChild* node : nodes_) {
        node->Used = false;
        if (TMaterialTreeControl* sub = node->Subtree()) sub->ClearMarks();
    }
}

void TCustomMaterialTreeControl::RemoveUnmarked() {
    // Going backwards, a removal shifts only nodes already visited.
    for (int i = NodeCount() - 1; i >= 0; --i) {
        TMaterialTreeControlChild* node = Node(i);
        TMaterialTreeControl* sub = node->Subtree();
        // An unmarked node goes with its whole subtree, whatever the marks below it say.
        bool remove = !node->Used;
        if (!remove && sub) {
            // The earlier count tells an emptied group from a node that never had children. In the
            // root, a marked node going from 2 children to 0 is removed, while a marked one that
            // had 0 stays.
            const int before = sub->NodeCount();
            sub->RemoveUnmarked();
            // A group node at the top whose every part went is of no use any more.
            remove = IsRoot() && before > 0 && sub->NodeCount() == 0;
        }
        if (remove) RemoveNode(node);
    }
}

foundation::IMaterialTree* TCustomMaterialTreeControl::AddOrUpdateMaterialNode(
    const std::string& caption, foundation::TObject* keyObject, foundation::TMaterialChangedHandler handler,
    const std::string& materialName) {
    // The namespace must be spelled out, because inside the class the member of the same name
    // hides the free function.
    return catalogue::AddOrUpdateMaterialNode(this, caption, keyObject, std::move(handler), materialName);
}

foundation::IMaterialTree*
TCustomMaterialTreeControl::AddMaterialNode(const std::string& caption, foundation::TObject* keyObject,
                                            foundation::TMaterialChangedHandler handler,
                                            const std::string& materialName) {
    return catalogue::AddMaterialNode(this, caption, keyObject, std::move(handler), materialName);
}

// Looks at direct nodes only and removes at most one: if several share the key object, the one
// made last goes.
bool TCustomMaterialTreeControl::RemoveMaterialNode(foundation::TObject* keyObject) {
    for (int i = NodeCount() - 1; i >= 0; --i)
        if (Node(i)->KeyObject == keyObject) {
            RemoveNode(Node(i));
            return true;
        }
    return false;
}

foundation::IMaterialTree* TCustomMaterialTreeControl::MaterialNode(int index) {
    if (index < 0 || index >= NodeCount()) return nullptr;
    return Node(index)->Subtree();
}

foundation::TObject* TCustomMaterialTreeControl::NodeKeyObject() {
    TMaterialTreeControlChild* node = OwnerNode();
    return node ? node->KeyObject : nullptr;
}

// ---- TMaterialTreeControl ---------------------------------------------------------------------

TMaterialTreeControl::TMaterialTreeControl(QWidget* parent)
    : TCustomMaterialTreeControl(parent), selector_(new TMaterialSelector(GetTreePlace())) {
    selector_->show();
    selector_->OnMaterialChanged = [this](TMaterialSelector*) {
        if (!Handler) return;
        // A copy: the handler may replace the subtree's own.
        foundation::TMaterialChangedHandler handler = Handler;
        // The depth rises before the call, so a node the handler removes, even this one, outlives
        // the handler. A counter also copes with a pick started inside another pick, and the
        // destructor lowers it even if the handler throws.
        ++pickDepth;
        struct TLeave {
            ~TLeave() { --pickDepth; }
        } leave;
        handler(this);
    };
    RequestAlign();
}

void TMaterialTreeControl::PlaceSwatchBesideCaption() {
    if (!selector_->HasLabel()) return;
    // A caption 60 wide with a spacing of 5 puts the swatch at x = 65. The label's width must
    // therefore be final before this runs.
    const int x = selector_->EditLabel()->width() + selector_->LabelSpacing();
    if (selector_->x() != x) selector_->move(x, selector_->y());
    selector_->PlaceLabel();
}

bool TMaterialTreeControl::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && selector_->HasLabel() && watched == selector_->EditLabel())
        PlaceSwatchBesideCaption();
    // The event is passed on in either case, so the label still gets its resize unless the base
    // class filters it.
    return TCustomMaterialTreeControl::eventFilter(watched, event);
}

TMaterialTreeControlChild* TMaterialTreeControl::OwnerNode() const {
    // The node passes itself as parent when it creates its subtree, which is what makes this cast
    // succeed; under any other parent the answer is null.
    return dynamic_cast<TMaterialTreeControlChild*>(parentWidget());
}

std::string TMaterialTreeControl::NodeMaterialName() {
    return selector_->MaterialName();
}

// ---- TMaterialTreeControlChild ----------------------------------------------------------------

TMaterialTreeControlChild::TMaterialTreeControlChild(QWidget* parent)
    : ui::TTreeControlChild(parent), subtree_(new TMaterialTreeControl(this)) {
    subtree_->show();
}

// ---- Building ---------------------------------------------------------------------------------

TMaterialTreeControl* AddOrUpdateMaterialNode(TCustomMaterialTreeControl* tree, const std::string& caption,
                                              foundation::TObject* keyObject,
                                              foundation::TMaterialChangedHandler handler,
                                              const std::string& materialName) {
    if (!tree) return nullptr;
    for (int i = tree->NodeCount() - 1; i >= 0; --i) {
        TMaterialTreeControlChild* node = tree->Node(i);
        // Null is compared like any other key, so a null key object finds the last node that was
        // also made with null.
        if (node->KeyObject != keyObject) continue;
        node->Used = true;
        TMaterialTreeControl* sub = node->Subtree();
        // With the handler cleared, nothing set off by the name change can reach the old one. The
        // caption and NodeKey of a node found here stay as they were.
        sub->Handler = nullptr;
        sub->Selector()->SetMaterialName(materialName);
        sub->Handler = std::move(handler);
        return sub;
    }
    TMaterialTreeControl* sub = AddMaterialNode(tree, caption, keyObject, std::move(handler), materialName);
    TMaterialSelector* selector = sub->Selector();
    // Only nodes made on this path get the fixed width; a direct AddMaterialNode call leaves the
    // swatch's width alone.
    selector->resize(150, selector->height());
    sub->RequestAlign();
    return sub;
}

TMaterialTreeControl* AddMaterialNode(TCustomMaterialTreeControl* tree, const std::string& caption,
                                      foundation::TObject* keyObject,
                                      foundation::TMaterialChangedHandler handler,
                                      const std::string& materialName) {
    if (!tree) return nullptr;
    // Counted before NewNode, which appends to the list. With two nodes present, caption "Leg" and
    // material "Oak" give the key "LegOak2". Nodes are looked up by KeyObject, not by this text.
    const int count = tree->NodeCount();
    TMaterialTreeControlChild* node = tree->NewNode();
    node->NodeKey = caption + materialName + std::to_string(count);
    node->Used = true;
    node->KeyObject = keyObject;
    TMaterialTreeControl* sub = node->Subtree();
    TMaterialSelector* selector = sub->Selector();
    if (!caption.empty()) {
        TCustomControlLabel* label = selector->EditLabel();
        QFont font = label->font();
        ui::ApplyFontName(font, ui::ThemeFontName);
        label->setFont(font);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, ui::ToQColor(ui::ThemeFontColor));
        label->setPalette(palette);
        label->setText(QString::fromStdString(caption));
        // The label takes its final size only after font and text are set, and the placement below
        // reads that width.
        label->adjustSize();
        // The label stands left of the swatch inside the head, also once a font change has
        // made it wider.
        sub->PlaceSwatchBesideCaption();
        // Installed last, so the resizes made above don't reach the filter; from here on it keeps
        // the swatch beside the label.
        label->installEventFilter(sub);
    }
    selector->SetMaterialName(materialName);
    // Set after the material name, so showing the initial material cannot call the handler.
    sub->Handler = std::move(handler);
    sub->RequestAlign();
    return sub;
}

void CollectMaterialNodeObjects(TCustomMaterialTreeControl* subtree, const std::string& materialName,
                                foundation::TBaseList* list) {
    if (!subtree) return;
    // The root has no owner node and no swatch, so called on it this only descends. With a null
    // list the swatches are still updated and nothing is collected.
    if (TMaterialTreeControlChild* node = subtree->OwnerNode())
        if (list && node->KeyObject) list->Add(node->KeyObject);
    if (auto* sub = dynamic_cast<TMaterialTreeControl*>(subtree))
        sub->Selector()->SetMaterialName(materialName);
    // A parent comes before its children: node A holding B and C yields A, B, C.
    for (int i = 0; i < subtree->NodeCount(); ++i)
        CollectMaterialNodeObjects(subtree->Node(i)->Subtree(), materialName, list);
}

} // namespace catalogue
