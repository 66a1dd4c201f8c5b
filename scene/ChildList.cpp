#include "scene/ChildList.h"

#include "foundation/BoundingBox.h"
#include "foundation/ClassRegistry.h"
#include "foundation/Clusters.h"
#include "foundation/Exceptions.h"
#include "foundation/JournalHooks.h"
#include "foundation/LogSink.h"
#include "foundation/MatrixStack.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace scene {

using namespace foundation;

namespace {

std::uint32_t IDOf(TObject* obj) {
    if (!obj) return 0;
    if (TBaseObject* b = obj->AsBaseObject()) return b->ID;
    if (auto* id = Supports<IObjectID>(obj)) return id->GetID();
    return 0;
}

// The top of an object's owner chain.
TBaseObject* TopOf(TObject* obj) {
    TBaseObject* top = obj ? obj->AsBaseObject() : nullptr;
    while (top && top->Owner && top->Owner->AsBaseObject())
        top = top->Owner->AsBaseObject();
    return top;
}

bool IsWithin(TObject* obj, TObject* ancestor) {
    for (TObject* o = obj; o; o = o->AsBaseObject() ? o->AsBaseObject()->Owner : nullptr)
        if (o == ancestor) return true;
    return false;
}

} // namespace

void TChildList::InitTracking(TObject* owner) {
    TBaseOwnList::InitTracking(owner);
    // The list draws an ID of its own whatever its owner's IDs are.
    GlobalIDs = true;
}

void TBaseObjectsList::InitTracking(TObject* owner) {
    TChildList::InitTracking(owner);
    Tracked = false;
}

void TChildList::Destroy() {
    JournalDeleted(this);
    delete PendingOrder;
    PendingOrder = nullptr;
    FreeAndNil(ChangeHandlers);
    TBaseOwnList::Destroy();
}

TBaseSceneObject* TChildList::SceneItem(int index) const {
    return AsSceneObject(Items[index]);
}

bool TChildList::AdoptChild(TBaseObject* item) {
    auto* owner = dynamic_cast<TBaseSceneObject*>(Owner);
    auto* child = dynamic_cast<TBaseSceneObject*>(item);
    if (!owner || !child) return false;
    child->Parent = owner;
    return true;
}

void TChildList::BeforeFree(TObject* item) {
    if (OwnsItems)
        if (auto* child = dynamic_cast<TBaseSceneObject*>(item)) child->FreedByList = 1;
    TBaseOwnList::BeforeFree(item);
}

void TChildList::Changed() {
    TBaseOwnList::Changed();
    TNotificationList::NotifyAll(ChangeHandlers, this);
}

void TChildList::CopyItem(TBaseObject* source, TBaseObject* clone) {
    TBaseOwnList::CopyItem(source, clone);
    AdoptChild(clone);
}

// ---------------------------------------------------------------------------------------------
// Adding items

TBaseObject* TChildList::AddChild(TBaseObject* obj) {
    return InsertChild(obj, Count);
}

TBaseObject* TChildList::InsertChild(TBaseObject* obj, int index) {
    if (!obj) return nullptr;
    AdoptChild(obj);
    JournalChanged(this);
    Insert(std::clamp(index, 0, Count), obj);
    return obj;
}

TBaseSceneObject* TChildList::AddNew(const TBaseClass& cls) {
    return InsertNew(cls, Count);
}

TBaseSceneObject* TChildList::InsertNew(const TBaseClass& cls, int index) {
    TBaseObject* obj = cls.Create(this);
    InsertChild(obj, index);
    return dynamic_cast<TBaseSceneObject*>(obj);
}

void TChildList::AddChangeHandler(TNotifyEvent handler) {
    if (!ChangeHandlers) ChangeHandlers = New<TNotificationList>(this);
    ChangeHandlers->AddUnique(handler);
}

void TChildList::RemoveChangeHandler(TNotifyEvent handler) {
    if (ChangeHandlers) ChangeHandlers->Remove(handler);
}

// ---------------------------------------------------------------------------------------------
// Fan-out

void TChildList::ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) {
    if (code == cmDeleteSelected) {
        for (int i = Count - 1; i >= 0; --i) {
            if (i >= Count) continue;
            TBaseSceneObject* item = SceneItem(i);
            if (!item || !item->CanDelete()) continue;
            if (params) params->Handled = true;
            if (item->Parent) item->Parent->ChildRemoved(item);
            Delete(i);
        }
    }
    // An item may take others out of the list while it handles the command; one that leaves the
    // list itself does not make the next one miss the command.
    for (int i = 0; i < Count; ++i)
        if (TBaseObject* item = Items[i] ? Items[i]->AsBaseObject() : nullptr) {
            const TObject* at = Items[i];
            item->ExecuteCommand(code, params);
            if (IndexOf(const_cast<TObject*>(at)) < 0) --i;
        }
    TBaseOwnList::ExecuteCommand(code, params);
}

void TChildList::RenderItems(render::TRenderPass& pass) {
    for (int i = 0; i < Count; ++i)
        if (TBaseSceneObject* item = SceneItem(i)) item->Render(pass);
}

void TChildList::RenderItemsByIndex(render::TRenderPass& pass, const std::vector<int>& indices) {
    for (int i : indices)
        if (i >= 0 && i < Count)
            if (TBaseSceneObject* item = SceneItem(i)) item->Render(pass);
}

void TChildList::RenderItemsPlain(render::TRenderPass& pass) {
    for (int i = 0; i < Count; ++i)
        if (TBaseSceneObject* item = SceneItem(i)) item->RenderPlain(pass);
}

void TChildList::RenderItemsPlainByIndex(render::TRenderPass& pass, const std::vector<int>& indices) {
    for (int i : indices)
        if (i >= 0 && i < Count)
            if (TBaseSceneObject* item = SceneItem(i)) item->RenderPlain(pass);
}

bool TChildList::AnySelected() {
    for (int i = 0; i < Count; ++i)
        if (TBaseSceneObject* item = SceneItem(i); item && item->IsSelected()) return true;
    return false;
}

void TChildList::ReleaseItemResources() {
    for (int i = 0; i < Count; ++i)
        if (TBaseSceneObject* item = SceneItem(i)) item->ReleaseRenderResources();
}

void TChildList::ResetItemCaches() {
    // The items are the owner's children: a stamp on the owner reaches them and their branches.
    if (TBaseSceneObject* owner = AsSceneObject(Owner)) {
        owner->FrameBlock->BranchCaches = NextResetGeneration();
        return;
    }
    for (int i = 0; i < Count; ++i)
        if (TBaseSceneObject* item = SceneItem(i)) item->ResetCaches();
}
void TChildList::InvalidateItemLightPositions() {
    if (TBaseSceneObject* owner = AsSceneObject(Owner)) {
        owner->FrameBlock->BranchLight = NextResetGeneration();
        return;
    }
    for (int i = 0; i < Count; ++i)
        if (TBaseSceneObject* item = SceneItem(i)) TBaseSceneObject::InvalidateLightPosition(item);
}

void TChildList::CollectItemBatches(TBatchContext& batch) {
    for (int i = 0; i < Count; ++i)
        if (TBaseSceneObject* item = SceneItem(i)) item->CollectChildBatches(batch);
}

void TChildList::CollectSelectedItems(TBaseList* list) {
    for (int i = 0; i < Count; ++i)
        if (TBaseSceneObject* item = SceneItem(i)) item->CollectSelected(list);
}

void TChildList::AccumulateItemBounds(TBox3d& box, TDMatrixStack& stack, bool recurse) {
    auto* owner = dynamic_cast<TBaseSceneObject*>(Owner);
    for (int i = 0; i < Count; ++i)
        if (TBaseSceneObject* item = SceneItem(i)) {
            if (owner) {
                owner->AccumulateChildBounds(item, box, stack, recurse);
            } else {
                stack.Push();
                stack.MultMatrix(item->LocalMatrix());
                TBox3d childBox;
                if (item->GetBoundingBox(childBox, &stack.Top())) Box3dUnionInPlace(box, childBox);
                if (recurse) item->AccumulateBounds(box, stack, recurse);
                stack.Pop();
            }
        }
}

void TChildList::SelectAll(bool value) {
    for (int i = 0; i < Count; ++i)
        if (TBaseSceneObject* item = SceneItem(i)) item->SetSelected(value);
}

void TChildList::SelectInterfaceList(TBaseList* list, bool value) {
    if (!list) return;
    for (int i = 0; i < list->Count; ++i)
        if (auto* s = Supports<ISelectable>(list->Items[i])) s->SetSelected(value);
}

bool TChildList::IntersectSegmentAny(const TVec3d& origin, const TVec3d& direction, TVec3d& point,
                                     TVec3d& normal) {
    for (int i = 0; i < Count; ++i)
        if (TBaseSceneObject* item = SceneItem(i);
            item && item->IntersectSegment(origin, direction, point, normal))
            return true;
    return false;
}

bool TChildList::SendAddBoundingBox(TBox3d& box, const TMat4d* matrix, bool withChildren) {
    TAddAABBParams params;
    params.Box = EmptyBox3d;
    params.Matrix = matrix ? *matrix : IdentityMat4d;
    params.Which = withChildren ? 1 : 0;
    ExecuteCommand(cmAddAABB, &params);
    box = params.Box;
    return params.Handled;
}

// ---------------------------------------------------------------------------------------------
// Records

void TChildList::WriteClusters(TClusterWriteContext& context) {
    if (WritesOwnRecords(context, this)) {
        WriteObjectIDRecord(context, this);
        if (Count > 1) {
            std::vector<std::uint32_t> ids(static_cast<std::size_t>(Count));
            for (int i = 0; i < Count; ++i)
                ids[static_cast<std::size_t>(i)] = IDOf(Items[i]);
            context.Writer->WriteBuffer(tagChildOrder, ids.data(), ids.size() * 4);
        }
    }
    // A step's image leaves out the items that did not change in the step (marks from earlier
    // steps alone do not count), looking only at those the record of changed children names.
    if (OwnsItems && WritesChildren(context, this)) context.Writer->WriteItems(context, this, roleChildItem);
    EndObjectWrite(context, this);
}

void TChildList::SetOwnerFromLoad(TObject*& obj) {
    if (obj && obj != Owner && !IsWithin(obj, this)) SetOwnerFromRef(obj);
}

void TChildList::DeleteItemWithID(TClusterReadContext& context, std::uint32_t id) {
    const int index = IndexOfID(id);
    if (index < 0) return;
    if (context.Assigner) context.Assigner->RemoveTasksOf(Items[index]);
    if (TBaseSceneObject* item = SceneItem(index); item && item->Parent) item->Parent->ChildRemoved(item);
    Delete(index);
}

int TChildList::ReadCluster(TClusterReadContext& context) {
    if (ReadObjectIDRecord(context, this)) return rrHandled;
    TClusterReader& r = *context.Reader;
    switch (r.Tag()) {
    case tagChildOrder: {
        const std::vector<std::uint8_t> bytes = r.ReadBytes();
        if (bytes.size() < 8 || !context.Assigner) return rrHandled;
        if (!PendingOrder) PendingOrder = new std::vector<std::uint32_t>();
        PendingOrder->assign(bytes.size() / 4, 0);
        std::memcpy(PendingOrder->data(), bytes.data(), PendingOrder->size() * 4);
        // A replay may name the list twice: the first task applies the last order read, the
        // second finds none left.
        context.Assigner->AddIdentorTask(this, MakeIdentorEvent<&TChildList::RestoreOrder>(this));
        return rrHandled;
    }
    case tagSceneOwner: {
        const std::uint32_t id = r.GetCardinal();
        if (id != 0 && context.Assigner)
            TAssigner::AddSetObjectByNameTask(context.Assigner, this, std::to_string(id),
                                              MakeSetObjectEvent<&TChildList::SetOwnerFromLoad>(this));
        return rrHandled;
    }
    case tagDeleteObject: DeleteItemWithID(context, r.GetCardinal()); return rrSkip;
    case tagDeleteObjectLater: {
        const int index = IndexOfID(r.GetCardinal());
        if (index >= 0 && context.Assigner)
            if (TBaseObject* item = Items[index]->AsBaseObject()) context.Assigner->AddFreeTask(item);
        return rrHandled;
    }
    }
    return rrNotMine;
}

TChildAnswer TChildList::CreateChildForTag(TClusterReadContext& context, std::uint32_t tag, std::uint32_t id,
                                           const std::string& className) {
    if (tag != roleChildItem && tag != tagRestoreObject) return nullptr;
    if (id != 0) {
        // An object known under the ID receives the records: an item of this list, one the load
        // has met, or (while a step is replayed) one that moved out of this list in that step.
        // Both searches stay off a walk per child: the list's items and (when the load gives
        // objects their stored IDs) the tree are indexed once per load.
        const int index = LoadIndexOfID(context, this, id);
        if (index >= 0) return Items[index];
        TObject* known = nullptr;
        if (context.Identor && context.Identor->TryGetObject(id, known) &&
            dynamic_cast<TBaseSceneObject*>(known) && !IsWithin(this, known))
            return known;
        if (!context.UseIDMap)
            if (TBaseObject* top = TopOf(this))
                if (auto* found = dynamic_cast<TBaseSceneObject*>(LoadFindByID(context, top, id));
                    found && !IsWithin(this, found))
                    return found;
    }
    // A list that does not own its items never makes them (nothing would free them).
    if (!OwnsItems) return nullptr;
    const TBaseClass& cls = FindBaseClass(className);
    // The owner refuses a class it cannot hold before anything is made (the file is damaged).
    if (auto* owner = dynamic_cast<TBaseSceneObject*>(Owner)) owner->CheckChildClass(cls);
    if (!cls.InheritsFrom(ClassOf<TBaseSceneObject>())) return nullptr;
    // The list's updates stay locked until the load is done (one lock per load).
    if (context.Assigner && loadLock_ != context.Assigner) {
        loadLock_ = context.Assigner;
        BeginUpdate();
        context.Assigner->AddPostTask(this, MakeExecEvent<&TChildList::EndLoadUpdate>(this));
    }
    TBaseObject* obj = id != 0 ? cls.CreateWithID(this, id) : cls.Create(this);
    NoteLoadedObject(context, obj, obj->ID);
    AdoptChild(obj);
    Add(obj);
    auto* child = dynamic_cast<TBaseSceneObject*>(obj);
    AfterRead(context, child);
    return obj;
}

bool TChildList::InStoredOrder(const std::vector<std::uint32_t>& order, TIdentor& ids) {
    // The common case of a file load: the items were made in the stored order, under IDs of their
    // own (all above the stored ones), and each stored ID names, through the load's map, the item
    // at its place, no item twice. The reordering then keeps every item where it is.
    if (!OwnsItems || Count == 0 || order.size() != static_cast<std::size_t>(Count)) return false;
    const std::uint32_t highest = *std::max_element(order.begin(), order.end());
    for (int i = 0; i < Count; ++i) {
        std::uint32_t id = 0;
        if (!Items[i]) return false;
        if (ListItemID(Items[i], id) && id <= highest) return false;
    }
    for (int i = 0; i < Count; ++i) {
        TObject* mapped = nullptr;
        const std::uint32_t id = order[static_cast<std::size_t>(i)];
        if (id == 0 || !ids.TryGetObject(id, mapped) || mapped != Items[i]) return false;
    }
    std::vector<TObject*> items(Items.begin(), Items.begin() + Count);
    std::sort(items.begin(), items.end());
    return std::adjacent_find(items.begin(), items.end()) == items.end();
}

void TChildList::RestoreOrder(TIdentor& ids) {
    if (!PendingOrder) return;
    std::vector<std::uint32_t> order = std::move(*PendingOrder);
    delete PendingOrder;
    PendingOrder = nullptr;
    if (InStoredOrder(order, ids)) {
        NotifyChanged(); // what the reordering below comes to
        return;
    }

    // The first index of every ID among the items (what IndexOfID answers) and, for objects the
    // load's map names under another ID, of every item (what IndexOf answers): both built once, so
    // a list of thousands of children is put in order in linear time.
    std::unordered_map<std::uint32_t, int> indexOfID;
    indexOfID.reserve(static_cast<std::size_t>(Count));
    for (int i = 0; i < Count; ++i)
        if (std::uint32_t id = 0; ListItemID(Items[i], id)) indexOfID.try_emplace(id, i);
    std::unordered_map<TObject*, int> indexOfItem;
    auto indexOf = [&](TObject* obj) {
        if (indexOfItem.empty() && Count > 0) {
            indexOfItem.reserve(static_cast<std::size_t>(Count));
            for (int i = 0; i < Count; ++i)
                indexOfItem.try_emplace(Items[i], i);
        }
        auto at = indexOfItem.find(obj);
        return at == indexOfItem.end() ? -1 : at->second;
    };

    std::vector<TObject*> ordered;
    std::vector<void*> orderedData;
    ordered.reserve(std::min(order.size(), static_cast<std::size_t>(Count)));
    orderedData.reserve(ordered.capacity());
    std::unordered_set<TObject*> taken;
    taken.reserve(ordered.capacity());
    int missing = 0;
    for (std::uint32_t id : order) {
        TObject* obj = nullptr;
        auto found = indexOfID.find(id);
        int index = found == indexOfID.end() ? -1 : found->second;
        if (index < 0) {
            TObject* mapped = nullptr;
            const bool known = id != 0 ? ids.TryGetObject(id, mapped) : ids.TryGetText("0", mapped);
            if (known && mapped) {
                if (OwnsItems) {
                    index = indexOf(mapped);
                } else {
                    obj = mapped;
                }
            }
        }
        if (index >= 0) obj = Items[index];
        if (!obj) {
            FoundationLog(LogCategoryError, "Error restoring order: " + std::to_string(id) + " not found");
            ++missing;
            continue;
        }
        if (!taken.insert(obj).second) continue;
        ordered.push_back(obj);
        orderedData.push_back(index >= 0 ? Data[index] : nullptr);
    }
    // Every item the order does not name keeps its old order behind the ordered ones: nothing
    // leaves the list, nothing is freed.
    int unnamed = 0;
    for (int i = 0; i < Count; ++i)
        if (!taken.count(Items[i])) {
            ordered.push_back(Items[i]);
            orderedData.push_back(Data[i]);
            ++unnamed;
        }
    if (missing || unnamed)
        FoundationLog(LogCategoryError, "Restoring order: " + std::to_string(missing) +
                                            " stored IDs not found, " + std::to_string(unnamed) +
                                            " items not named");
    const int n = static_cast<int>(ordered.size());
    if (n > Capacity) SetCapacity(n);
    for (int i = 0; i < n; ++i) {
        Items[i] = ordered[static_cast<std::size_t>(i)];
        Data[i] = orderedData[static_cast<std::size_t>(i)];
    }
    Count = n;
    NotifyChanged();
}

} // namespace scene
