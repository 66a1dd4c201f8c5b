#pragma once
// The material swatch of the property panel and its pop-up grid of the project's materials.
//
// TMaterialSelector shows the material of its link (preview and caption) with a drop-down button
// at its right edge; the button (or a click anywhere on the swatch) toggles the pop-up, a
// TPickMaterialBoxForm that lists the project's materials in rows of ten. Picking a material in
// the grid gives it to the link, shows its name as the hint and calls OnMaterialChanged; a double
// click or the deactivation of the pop-up closes it. The pop-up lives as long as its selector.
#include "catalogue/LabeledControl.h"
#include "ui/GraphicButtons.h"
#include "ui/Multibox.h"

#include "foundation/BaseClass.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <string>

class QSizeGrip;

namespace render {
class TMaterial;
class TMaterialLink;
class TMaterialList;
} // namespace render

namespace catalogue {

class TMaterialSelector;

// The drop-down button of the swatch, drawn by the style as a combo box's drop-down part.
class TDropDownButton : public ui::TCustomStyleButton {
public:
    enum TDrawState { dsNormal = 0, dsHot = 1, dsPressed = 2, dsDisabled = 3 };

    explicit TDropDownButton(QWidget* parent = nullptr);
    // The state the button is drawn in now.
    TDrawState DrawState() const;

protected:
    void PaintButton(QPainter& painter) override;
};

// The item source of the material grid: walks a material list.
class TMaterialListIterator : public ui::IMultiboxIterator {
public:
    render::TMaterialList* List = nullptr;
    int32_t Current = -1;

    void SetOwner(ui::IMultibox* owner) override { owner_ = owner; }
    ui::IMultibox* GetOwner() override { return owner_; }
    int32_t GetCount() override;
    bool First() override { return MoveTo(0); }
    bool Last() override { return MoveTo(GetCount() - 1); }
    bool Next() override { return MoveTo(Current + 1); }
    bool Previous() override { return MoveTo(Current - 1); }
    bool MoveTo(int32_t index) override;
    ui::IGridItem* GetItemAt(int32_t index) override;
    // Tag 1 (an image node): the current material's preview, the node's width - 6 pixels; tag 2 (a
    // text node): its caption in the current language. Other tags draw nothing of their own.
    bool DrawItem(int32_t tag, ui::ILayoutCanvas& canvas, const ui::Ref<ui::ILayout>& node, int32_t x,
                  int32_t y, uint8_t state) override;

    render::TMaterial* CurrentMaterial() const;

private:
    ui::IMultibox* owner_ = nullptr;
};

// The tags of the item template's nodes.
inline constexpr int32_t tagMaterialPreview = 1;
inline constexpr int32_t tagMaterialCaption = 2;

// The grid of the project's materials.
class TMaterialLibraryBox : public ui::TMultibox {
public:
    explicit TMaterialLibraryBox(QWidget* parent = nullptr);
    ~TMaterialLibraryBox() override;

    // Listens to the new list (its freeing and its changes) instead of the old one and shows it.
    void SetMaterials(render::TMaterialList* list);
    render::TMaterialList* Materials() const { return materials_; }
    // The material at the selected index, or nil; the choice goes to the usage log.
    render::TMaterial* SelectedMaterial();
    // The item template: a row with margins 5 of a 64 x 64 picture on white, a spacing of 4 and a
    // caption 64 wide (84 at 121 pixels per inch and above) and 38 high.
    // The template and its builder hold each other: ReleaseItemLayout lets them go.
    static ui::Ref<ui::ILayout> MakeItemLayout();
    static void ReleaseItemLayout(const ui::Ref<ui::ILayout>& layout);
    const std::shared_ptr<TMaterialListIterator>& Iterator() const { return iterator_; }

    std::function<void(TMaterialLibraryBox*)> OnDoubleClick;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void ListFreed(foundation::TBaseObject* sender);
    static void ListChanged(void* self, render::TMaterialList* list);
    void Detach();

    render::TMaterialList* materials_ = nullptr;
    std::shared_ptr<TMaterialListIterator> iterator_;
};

// A top-level window without a title bar, sized by its grip, that hides itself when another
// window outside the owner's window becomes active.
class TPopupForm : public QWidget {
public:
    explicit TPopupForm(QWidget* owner);
    // Places and shows the form for a control.
    virtual void ShowFor(QWidget* control);
    QWidget* OpenedFor() const { return control_; }
    // What deactivation does, with the window that became active (nil: none): nothing when it lies
    // in the same window as the control the form was opened for, else the form hides, raises the
    // control's drop-down button and forgets the control.
    void Deactivated(QWidget* newActive);
    QSizeGrip* SizeGrip() const { return grip_; }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void SetOpenedFor(QWidget* control) { control_ = control; }

private:
    QPointer<QWidget> control_;
    QSizeGrip* grip_ = nullptr;
};

// The pop-up of the swatch: the material grid filling the form.
class TPickMaterialBoxForm : public TPopupForm {
public:
    explicit TPickMaterialBoxForm(QWidget* owner);
    TMaterialLibraryBox* Box() const { return box_; }
    void ShowFor(QWidget* control) override;

    // The form's bounds for a control's screen rectangle on a desktop, for n materials in items of
    // w x h, a border of b and a scroll bar of v pixels.
    static QRect ComputeBounds(const QRect& control, const QRect& desktop, int n, int w, int h, int b, int v);
    // The border and scroll bar extents ShowFor uses.
    int BorderWidth() const { return 1; }
    int ScrollBarExtent() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TMaterialLibraryBox* box_;
};

class TMaterialSelector : public TLabeledCustomControl {
public:
    explicit TMaterialSelector(QWidget* parent = nullptr);
    ~TMaterialSelector() override;

    TPickMaterialBoxForm* PopupForm() const { return popup_; }
    TDropDownButton* DropDownButton() const { return button_; }
    render::TMaterialLink* Link() const { return link_; }
    int PreviewSize() const { return previewSize_; }
    void SetPreviewSize(int size);
    // The material the swatch shows, by name (the link's name).
    void SetMaterialName(const std::string& name);
    std::string MaterialName() const;

    // A click on the swatch or its button: the button goes down and the pop-up opens, or up and
    // it hides.
    void ToggleDropDown();
    // The grid's selection: the picked material (if any) becomes the link's.
    void Pick();
    // The button goes up and the pop-up hides.
    void ClosePopup();

    // Called after the user picked a material.
    std::function<void(TMaterialSelector*)> OnMaterialChanged;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    static void LinkChanged(void* self, render::TMaterialLink* link);
    void ButtonClicked();

    QPointer<TPickMaterialBoxForm> popup_;
    QPointer<TDropDownButton> button_;
    render::TMaterialLink* link_ = nullptr; // owned
    int previewSize_ = 32;
};

} // namespace catalogue
