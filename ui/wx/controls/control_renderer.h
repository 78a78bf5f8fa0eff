// How the wx host renders each kind of control: a ControlRenderer per kind, one file per
// kind in this folder, found by kind in the table of control_renderer.cpp. The rendered
// window (ui/wx/wx_render.h) lays the template out and calls a control's renderer to make
// its widget, bind what a person does with it to the control's User* calls, push the
// core's state into it and read it back for tests; what a kind asks of that window is
// RenderSite.
#pragma once

#include <wx/wx.h>

#include <functional>
#include <memory>
#include <optional>

#include "ui/controls.h"
#include "ui/data_offer.h"
#include "ui/dialog_template.h"
#include "ui/ui_window.h"
#include "ui/wx/wx_host.h"

class wxNotebook;

namespace platform::wxui {

// What a kind's code asks of the window its control is rendered in.
class RenderSite {
 public:
  virtual UiWindow& window() = 0;
  // True while widgets are made from the template alone, bound to nothing (to learn a size).
  virtual bool measuring() const = 0;
  // False once the window's widgets are going: what runs later does nothing then.
  virtual std::shared_ptr<bool> alive() const = 0;

  // Whether a control of this kind was made before in this window.
  virtual bool Made(ControlKind kind) const = 0;
  // A control shown by a widget made already (a sheet's page area by its tab strip).
  virtual void Keep(Control& c, wxWindow* w) = 0;
  // A sheet's parts: the tab strip it shows (null: none), the area its pages go into
  // without one, and the tree that chooses its pages (the first tree with an id).
  virtual wxNotebook* tabStrip() const = 0;
  virtual void SetTabStrip(wxNotebook* strip) = 0;
  virtual void SetPageArea(wxWindow* area) = 0;
  virtual void SetPageTree(wxWindow* tree) = 0;
  // A top-level window's least width grows to what it holds now; its height and its size
  // stay (a person's size stands).
  virtual void WidenToFit() = 0;

  // Runs a core call made for a person's action.
  virtual void User(const std::function<void()>& f) = 0;
  // True while code pushes state into the widgets: their events then are its echo.
  virtual bool Pushing() const = 0;
  // Runs `f` as code pushing state (a change of the widget's own that it undoes).
  virtual void Push(const std::function<void()>& f) = 0;
  // True while a person's action runs; a selection code makes meanwhile is shown once it
  // is over.
  virtual bool InUserAction() const = 0;
  virtual void ShowSelectionAfter(Control& c) = 0;
  // A click gives the control's widget the keyboard: the window hears it now, before what
  // the click does. DeliverFocus tells it of a focus that came and waits.
  virtual void FocusByClick(Control& c, wxWindow* w) = 0;
  virtual void DeliverFocus() = 0;
  // Pushes one aspect of the control's state into its widget.
  virtual void Sync(Control& c, ControlAspect what) = 0;

  // An event handler that runs `f` as a person's action; the event goes no further.
  // Nothing runs once the window is gone, or while code pushes state (the event is its
  // echo).
  template <class F>
  auto Guarded(F f) {
    return [this, alive = alive(), f](auto& e) {
      e.Skip(false);
      if (!*alive || Pushing()) return;
      User([&] { f(e); });
    };
  }

 protected:
  ~RenderSite() = default;
};

// What a kind's widget is made from.
struct MakeArgs {
  const ControlTemplate& t;
  Control* control;  // null while measuring, and for a static no control was made for
  wxWindow* parent;
  int charWidth;   // the parent's average character
  int lineHeight;  // and line
};

class ControlRenderer {
 public:
  // The control's widget in `a.parent`; null when it has none of its own (a page area
  // inside the tab strip, which it keeps).
  virtual wxWindow* Make(RenderSite& site, const MakeArgs& a) const = 0;
  // What a person does with the widget, to the control's User* calls.
  virtual void Bind(RenderSite&, Control&, wxWindow*) const {}
  // One aspect of the control's state into the widget.
  virtual void Sync(RenderSite&, Control&, wxWindow*, ControlAspect) const {}
  // What a test reads back beyond what every widget has (its place, greying, tooltip).
  virtual void ReadBack(Control&, wxWindow*, RenderedControl&) const {}

  // Greying, showing and redrawing, before Sync: the same for every kind but the sheet's
  // tab strip and page area.
  virtual void SyncCommon(RenderSite& site, Control& c, wxWindow* w, ControlAspect what) const;
  // Kinds with items: what lies under a point of the screen (a list's row, a tree's item),
  // an item's place in the widget, and a header slot's place on the screen.
  virtual void Locate(wxWindow*, const wxPoint&, DragState&) const {}
  virtual std::optional<wxRect> ItemRect(wxWindow*, long) const { return std::nullopt; }
  virtual std::optional<wxRect> HeaderRect(wxWindow*, int) const { return std::nullopt; }
  // The window goes: the widget asks the core no more (a list's rows, a painted area).
  virtual void Forget(wxWindow*) const {}

 protected:
  ~ControlRenderer() = default;
};

// The table: a row per control kind, its renderer and how its widget sits in a row of the
// layout (wxEXPAND fills the row's height, wxALIGN_TOP keeps to its top, else centred).
struct ControlKindRow {
  ControlKind kind;
  const ControlRenderer& (*renderer)();
  int inRow;
};
const ControlKindRow& RowOf(ControlKind kind);

// The renderers, one per file of this folder.
const ControlRenderer& LabelRenderer();
const ControlRenderer& PictureRenderer();
const ControlRenderer& EditRenderer();
const ControlRenderer& PushButtonRenderer();
const ControlRenderer& CheckBoxRenderer();
const ControlRenderer& RadioButtonRenderer();
const ControlRenderer& LinkRenderer();
const ControlRenderer& ComboBoxRenderer();
const ControlRenderer& ListBoxRenderer();
const ControlRenderer& ListViewRenderer();
const ControlRenderer& TreeViewRenderer();
const ControlRenderer& SliderRenderer();
const ControlRenderer& ProgressBarRenderer();
const ControlRenderer& SpinRenderer();
const ControlRenderer& ToolbarRenderer();
const ControlRenderer& StatusBarRenderer();
const ControlRenderer& PaintRenderer();
const ControlRenderer& TabsRenderer();
const ControlRenderer& PageAreaRenderer();

// What kinds share. A list's texts into a widget of items, in place of what it held.
void FillItems(const ListControl& list, wxItemContainer* items);
// A tab strip's tabs and the shown one, for a test.
void ReadBackTabs(wxWindow* strip, RenderedControl& r);
// An area that `window` paints as its control `id`.
wxWindow* NewPaintPanel(wxWindow* parent, UiWindow& window, int id, long style);

// A widget's frame as its template asks.
inline long BorderStyle(const ControlTemplate& t) { return t.Has(kStyleNoBorder) ? wxBORDER_NONE : 0; }

}  // namespace platform::wxui
