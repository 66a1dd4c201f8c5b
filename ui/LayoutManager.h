#pragma once
// The layout builder: panels and item templates are written as builder calls (open a table, an
// area in a cell, add a label control, a spacing, close the area...). The builder keeps a cursor
// (the current node), makes each node under it with a systematic name, makes or adopts the Qt
// widgets the control nodes wrap, and measures the tree and places the widgets in its host panel
// (or off screen, for templates that are only drawn).
//
//   auto m = panel->GetManager();
//   m->BeginRow(rdDown, "");
//   m->GetCurrentMargins()->SetAll(10);
//   m->AddControl("TLabel", "Width")->GetHeight()->SetFixed(20);
//   m->AddSpacing(4);
//   m->EndRow();
//   m->FitHostPanel();
//
// Names: prefix + ":" + the caller's name, plus the node class's suffix ("_Row", "_Table",
// "_Area_Table"); control nodes prefix + ":Control_" + kind + "_" + caption (no "_" and caption for
// a widget handed in); spacings prefix + ":Spacing"; the areas of the cell-control forms
// "_Area_Table"; text, image and empty nodes no name.
//
// A tree and its builder hold each other until Clear (a layout panel clears its builder when it
// is destroyed). UI thread only.
#include "ui/Layouts.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>

namespace ui {

class TLayoutPanel;

// ---- Control kinds ----------------------------------------------------------------------------

// Makes a new widget of a control kind under a parent (nullptr for none).
using TControlFactory = std::function<QWidget*(QWidget* parent)>;

// Registers a kind of control under a class name ("TLabel", "TComboBox", ...) for AddControl.
// A name registered again is replaced. The kinds TLabel, TButton, TCheckBox, TRadioButton,
// TComboBox, TEdit and TPanel are registered from the start.
void RegisterControlKind(const std::string& className, const QMetaObject* widgetClass,
                         TControlFactory factory);
template <class W>
void RegisterControlKind(const std::string& className) {
    RegisterControlKind(className, &W::staticMetaObject, [](QWidget* parent) { return new W(parent); });
}
// The factory of a registered kind (empty when the name is unknown; names compare exactly).
TControlFactory FindControlKind(const std::string& className);
// The class name a widget is known by: the registered kind of its exact Qt class, else the Qt
// class name.
std::string ControlClassName(const QWidget& widget);

// ---- The builder ------------------------------------------------------------------------------

class ILayoutManager {
public:
    virtual ~ILayoutManager() = default;

    virtual Ref<ILayoutManager> GetOwnerManager() = 0;
    virtual Ref<ILayout> GetRoot() const = 0;
    virtual Ref<ILayout> GetCurrent() const = 0;
    virtual TLayoutPanel* GetHostPanel() const = 0;
    virtual Ref<ILayoutMargins> GetCurrentMargins() const = 0;
    virtual Ref<ILayoutAlignment> GetCurrentAlignment() const = 0;
    virtual Ref<ITableColumnGrid> GetTableColumns() const = 0;
    virtual Ref<ITableRowGrid> GetTableRows() const = 0;
    virtual Ref<ITableLayout> BeginTable(int32_t columns, int32_t rows, const std::string& name) = 0;
    virtual void EndTable() = 0;
    virtual Ref<ITableArea> BeginArea(int32_t column, int32_t row, const std::string& name) = 0;
    virtual void EndArea() = 0;
    virtual Ref<ITableArea> BeginAreaSpan(int32_t firstColumn, int32_t firstRow, int32_t lastColumn,
                                          int32_t lastRow, uint8_t kind, const std::string& name) = 0;
    virtual void EndAreaSpan() = 0;
    virtual Ref<ILayout> BeginRow(uint8_t direction, const std::string& name) = 0;
    virtual void EndRow() = 0;
    virtual Ref<ILayout> BeginFlow(bool vertical, bool rightToLeft, bool bottomToTop,
                                   const std::string& name) = 0;
    virtual void EndFlow() = 0;
    // A new widget of a registered kind; nil (and nothing made) for an unknown kind.
    virtual Ref<IControlLayout> AddControl(const std::string& controlClass, const std::string& caption) = 0;
    virtual Ref<IControlLayout> AddControlInstance(QWidget* control) = 0;
    // Nil (and nothing made) when the current node is no table.
    virtual Ref<IControlLayout> AddCellControl(int32_t column, int32_t row, const std::string& controlClass,
                                               const std::string& caption) = 0;
    virtual Ref<IControlLayout> AddCellControlInstance(int32_t column, int32_t row, QWidget* control) = 0;
    virtual Ref<IControlLayout> AddCellControlSpan(int32_t firstColumn, int32_t firstRow, int32_t lastColumn,
                                                   int32_t lastRow, const std::string& controlClass,
                                                   const std::string& caption) = 0;
    virtual Ref<ILayout> AddEmpty() = 0;
    virtual void AddLayout(const Ref<ILayout>& layout) = 0;
    virtual Ref<ITextLayout> AddText(const std::string& text) = 0;
    virtual Ref<ITextLayout> AddTextEx(const std::string& fontName, const std::string& text,
                                       float fontSize) = 0;
    virtual Ref<ITextLayout> AddTaggedText(int32_t tag, const std::string& fontName, float fontSize) = 0;
    virtual Ref<IImageLayout> AddImage(int32_t tag) = 0;
    // Only under a row: a plain node of a fixed size on the row's main axis.
    virtual void AddSpacing(int32_t size) = 0;
    virtual void Measure(int32_t& width, int32_t& height) = 0;
    virtual void MoveTo(int32_t x, int32_t y) = 0;
    virtual void EnumerateControls(bool includeHidden, const TEnumControlsCallback& callback) = 0;
    virtual void FitHostPanel() = 0;
    virtual void Clear() = 0;
    virtual const std::string& GetNamePrefix() const = 0;
};

class TLayoutManager : public ILayoutManager, public std::enable_shared_from_this<TLayoutManager> {
public:
    explicit TLayoutManager(TLayoutPanel* hostPanel = nullptr);
    ~TLayoutManager() override;
    TLayoutManager(const TLayoutManager&) = delete;
    TLayoutManager& operator=(const TLayoutManager&) = delete;

    static Ref<TLayoutManager> Create(TLayoutPanel* hostPanel = nullptr);

    Ref<ILayoutManager> GetOwnerManager() override;
    Ref<ILayout> GetRoot() const override { return Root; }
    Ref<ILayout> GetCurrent() const override { return Current; }
    TLayoutPanel* GetHostPanel() const override;
    Ref<ILayoutMargins> GetCurrentMargins() const override;
    Ref<ILayoutAlignment> GetCurrentAlignment() const override;
    Ref<ITableColumnGrid> GetTableColumns() const override;
    Ref<ITableRowGrid> GetTableRows() const override;
    Ref<ITableLayout> BeginTable(int32_t columns, int32_t rows, const std::string& name) override;
    void EndTable() override { End(); }
    Ref<ITableArea> BeginArea(int32_t column, int32_t row, const std::string& name) override;
    void EndArea() override { End(); }
    Ref<ITableArea> BeginAreaSpan(int32_t firstColumn, int32_t firstRow, int32_t lastColumn, int32_t lastRow,
                                  uint8_t kind, const std::string& name) override;
    void EndAreaSpan() override { End(); }
    Ref<ILayout> BeginRow(uint8_t direction, const std::string& name) override;
    void EndRow() override { End(); }
    Ref<ILayout> BeginFlow(bool vertical, bool rightToLeft, bool bottomToTop,
                           const std::string& name) override;
    void EndFlow() override { End(); }
    Ref<IControlLayout> AddControl(const std::string& controlClass, const std::string& caption) override;
    Ref<IControlLayout> AddControlInstance(QWidget* control) override;
    Ref<IControlLayout> AddCellControl(int32_t column, int32_t row, const std::string& controlClass,
                                       const std::string& caption) override;
    Ref<IControlLayout> AddCellControlInstance(int32_t column, int32_t row, QWidget* control) override;
    Ref<IControlLayout> AddCellControlSpan(int32_t firstColumn, int32_t firstRow, int32_t lastColumn,
                                           int32_t lastRow, const std::string& controlClass,
                                           const std::string& caption) override;
    Ref<ILayout> AddEmpty() override;
    void AddLayout(const Ref<ILayout>& layout) override;
    Ref<ITextLayout> AddText(const std::string& text) override;
    Ref<ITextLayout> AddTextEx(const std::string& fontName, const std::string& text, float fontSize) override;
    Ref<ITextLayout> AddTaggedText(int32_t tag, const std::string& fontName, float fontSize) override;
    Ref<IImageLayout> AddImage(int32_t tag) override;
    void AddSpacing(int32_t size) override;
    void Measure(int32_t& width, int32_t& height) override;
    void MoveTo(int32_t x, int32_t y) override;
    void EnumerateControls(bool includeHidden, const TEnumControlsCallback& callback) override;
    void FitHostPanel() override;
    void Clear() override;
    const std::string& GetNamePrefix() const override { return NamePrefix; }

    // Used by OpenManager.
    void Continue(const Ref<ILayout>& root, const Ref<ILayout>& current, const Ref<ILayoutManager>& owner,
                  std::string namePrefix);

private:
    std::string Named(const std::string& name) const { return NamePrefix + ":" + name; }
    // The current node moves to its parent; nothing without a current node.
    void End();
    // Makes a node the cursor, and the root when there is none yet.
    void Enter(const Ref<ILayout>& node, bool mayBeRoot);
    Ref<IControlLayout> MakeControlNode(const Ref<ILayout>& parent, QWidget* widget, bool owns,
                                        const std::string& className, const std::string& caption);
    Ref<IControlLayout> NewControl(const Ref<ILayout>& parent, const std::string& controlClass,
                                   const std::string& caption);
    Ref<IControlLayout> AdoptControl(const Ref<ILayout>& parent, QWidget* control);
    Ref<ITableArea> CellArea(int32_t firstColumn, int32_t firstRow, int32_t lastColumn, int32_t lastRow);

    std::string NamePrefix;
    QPointer<QWidget> HostPanel; // a TLayoutPanel, or none for an off-screen builder
    Ref<ILayoutManager> OwnerManager;
    Ref<ILayout> Root;
    Ref<ILayout> Current;
};

} // namespace ui
