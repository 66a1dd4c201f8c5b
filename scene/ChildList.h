#pragma once
// The children of a scene object: an owning list that journals, persists and restores the order
// of its items, forwards commands, drawing and queries to them in list order, and tells interested
// parties when it changes. TBaseObjectsList is the same list without ownership and outside the
// journal (the scene's selection, the batch lists of a branch).
//
// Records: 0x101201 the list's ID and, only with two or more items, 0x4005 the IDs of the items in
// list order; the items follow as child groups (role 0x25001, with their class names). Reading
// recreates the items (reusing objects already known under their IDs) and, once every object of
// the load exists, puts them back into the stored order.
#include "foundation/BaseLists.h"
#include "foundation/ClusteredIO.h"
#include "foundation/LoadFixups.h"
#include "scene/SceneObject.h"

#include <cstdint>
#include <string>
#include <vector>

namespace scene {

inline constexpr std::uint32_t tagChildOrder = 0x4005;
inline constexpr std::uint32_t roleChildItem = 0x25001;

class TChildList : public foundation::TBaseOwnList, public foundation::IClusteredIO {
public:
    // The order being restored (IDs), present only between an order record and the end of the load.
    std::vector<std::uint32_t>* PendingOrder = nullptr;
    // Change handlers: (routine, object) pairs called with the list after every change.
    foundation::TNotificationList* ChangeHandlers = nullptr;

    void InitTracking(TObject* owner) override;
    void Destroy() override;
    void ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) override;
    void BeforeFree(TObject* item) override;
    void Changed() override;
    void CopyItem(TBaseObject* source, TBaseObject* clone) override;

    // --- virtual operations added, in slot order
    // 1. Sets the list's owner (a scene object) as the item's parent; whether it did.
    virtual bool AdoptChild(TBaseObject* item);
    // 2 to 4. Persistence.
    virtual void WriteClusters(TClusterWriteContext& context);
    virtual int ReadCluster(TClusterReadContext& context);
    virtual TChildAnswer CreateChildForTag(TClusterReadContext& context, std::uint32_t tag, std::uint32_t id,
                                           const std::string& className);
    // 5. After a child was created from a record.
    virtual void AfterRead(TClusterReadContext&, TBaseSceneObject*) {}
    // 6. Render of every item in list order.
    virtual void RenderItems(render::TRenderPass& pass);
    // 7. Whether some item is selected.
    virtual bool AnySelected();

    // --- operations
    TBaseSceneObject* AddNew(const foundation::TBaseClass& cls);
    TBaseSceneObject* InsertNew(const foundation::TBaseClass& cls, int index);
    template <class T>
    T* AddNew() {
        return static_cast<T*>(AddNew(foundation::ClassOf<T>()));
    }
    TBaseObject* AddChild(TBaseObject* obj);
    TBaseObject* InsertChild(TBaseObject* obj, int index);
    void AddChangeHandler(foundation::TNotifyEvent handler);
    void RemoveChangeHandler(foundation::TNotifyEvent handler);
    // The scene object at an index (nil for items of other classes).
    TBaseSceneObject* SceneItem(int index) const;

    void RenderItemsByIndex(render::TRenderPass& pass, const std::vector<int>& indices);
    void RenderItemsPlain(render::TRenderPass& pass);
    void RenderItemsPlainByIndex(render::TRenderPass& pass, const std::vector<int>& indices);
    void ReleaseItemResources();
    // The items' caches (light positions): with a scene object as the owner, a stamp on the owner
    // that its children and their branches see (the items are the owner's children); otherwise
    // every item's ResetCaches (InvalidateLightPosition).
    void ResetItemCaches();
    void InvalidateItemLightPositions();
    void CollectItemBatches(TBatchContext& batch);
    void CollectSelectedItems(foundation::TBaseList* list);
    void AccumulateItemBounds(TBox3d& box, foundation::TDMatrixStack& stack, bool recurse);
    void SelectAll(bool value);
    static void SelectInterfaceList(foundation::TBaseList* list, bool value);
    bool IntersectSegmentAny(const TVec3d& origin, const TVec3d& direction, TVec3d& point, TVec3d& normal);
    bool SendAddBoundingBox(TBox3d& box, const TMat4d* matrix, bool withChildren);

    // After the load: the items in the stored order. An item the order does not name keeps its
    // place behind the ordered ones; nothing is freed.
    void RestoreOrder(foundation::TIdentor& ids);

    // --- IClusteredIO
    void Write(TClusterWriteContext& context) override { WriteClusters(context); }
    int ReadRecord(TClusterReadContext& context) override { return ReadCluster(context); }
    TChildAnswer CreateChild(TClusterReadContext& context, std::uint32_t role, const std::string& className,
                             const std::string&, std::uint32_t id) override {
        return CreateChildForTag(context, role, id, className);
    }

private:
    // Whether the order keeps every item where it is (checked without the reordering's maps).
    bool InStoredOrder(const std::vector<std::uint32_t>& order, foundation::TIdentor& ids);
    void SetOwnerFromLoad(TObject*& obj);
    void DeleteItemWithID(TClusterReadContext& context, std::uint32_t id);
    void EndLoadUpdate() {
        loadLock_ = nullptr;
        EndUpdate();
    }
    const void* loadLock_ = nullptr; // the load whose end unlocks the list's updates
};

// A child list that does not own its items and stays outside the journal.
class TBaseObjectsList : public TChildList {
public:
    TBaseObjectsList() { OwnsItems = false; }
    void InitTracking(TObject* owner) override;
};

} // namespace scene
