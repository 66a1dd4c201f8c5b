#pragma once
// The context menu of the design module's 3D view: the article of the tile under the mouse, the
// plane commands, copy and paste of a surface's set of rows and of insets, the row and tile
// insertions and "Create box from tiles". Command items are named "MDP<code>" and send their code
// (no parameters) to the active module. UI thread only.
#include "app/shell/ProcessorWindow.h"

#include "foundation/Commands.h"

#include <QAction>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <string>

namespace foundation {
class TListOfWeakRefs;
class TObject;
} // namespace foundation

namespace app {

class TProcessor;

// An action that sends its code with a one-byte value (TCommandValueParams) to the active module.
class TInsertLRRow : public QAction {
public:
    TInsertLRRow(QObject* parent, const QString& name, const QString& caption, std::uint8_t code,
                 std::uint8_t value);
    std::uint8_t Code = 0;
    std::uint8_t Value = 0;
    void Execute();
};

class TModDesignPopup : public TProcessorPopupMenu {
public:
    // controller: whose scene, journal and view the actions use (nil: the running controller).
    explicit TModDesignPopup(TProcessor* controller = nullptr, QWidget* parent = nullptr);
    ~TModDesignPopup() override;

    // Prepares the items for the point (screen coordinates), then shows the menu.
    void Popup(int x, int y);
    // Only the preparation (Popup runs it first).
    void Prepare(int x, int y);

    QAction* ArticleItem = nullptr;
    QAction* CopySet = nullptr;    // "ActionCopy"
    QAction* PasteSet = nullptr;   // "ActionPaste", disabled until a copy found a surface
    QAction* CopyInset = nullptr;  // "ActionInsetCopy"
    QAction* PasteInset = nullptr; // "ActionInsetPaste"
    TInsertLRRow* InsertLRow = nullptr;
    TInsertLRRow* InsertRRow = nullptr;
    TInsertLRRow* InsertLCell = nullptr;
    TInsertLRRow* InsertRCell = nullptr;
    TInsertLRRow* DeleteCell = nullptr;

    // The article of the last right-click (empty: none).
    const std::string& Article() const { return ArticleText; }
    // The first object under a point of the view (client coordinates); nil: the controller's pick.
    std::function<foundation::TObject*(int x, int y)> PickFirst;
    // Selects the remembered article's tile in the tileboard.
    std::function<void(const std::string& article)> OnSelectArticle;

    // The actions' own work (also what the items run).
    void CopySetClicked();
    void PasteSetClicked();
    void CopyInsetClicked();
    void PasteInsetClicked();
    void RefreshInsetActions();
    foundation::TObject* CopiedSurface() const;

private:
    TProcessor* Controller() const;
    bool SendToScene(std::uint8_t code, foundation::TCommandParamsBase* params);
    void Closed(std::uint8_t code);

    TProcessor* controller_ = nullptr;
    std::string ArticleText;
    std::uint32_t SourceID = 0;                    // the remembered surface (by ID)
    foundation::TListOfWeakRefs* Insets = nullptr; // owned
};

} // namespace app
