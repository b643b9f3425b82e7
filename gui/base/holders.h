// The holders the manager keeps: one model holder per GUI number (its typed model
// may change type), one view holder per joined control (its typed view follows the
// model's type), and the map between them. Main thread only.
#pragma once

#include <cstdint>
#include <map>

#include "gui/base/model.h"

namespace guiengine {

class CGUIEngine;
class GUIMessageQueue;
class GUIWheel;

// What a typed view gets from its holder: the manager (never read through; the drag
// handlers test it for presence), the queue it posts into and the manager's wheel.
// All borrowed; any may be null.
struct GUIViewContext {
  CGUIEngine* manager = nullptr;
  GUIMessageQueue* queue = nullptr;
  GUIWheel* wheel = nullptr;
};

// The context of a composite's inner control (a scroll bar's arrows, a list box's
// lines): the composite's, but no queue. GUI numbers are the script's: an inner
// control speaks only to the composite that listens to its model, which posts under
// its own number, so a private number never reaches the script.
inline GUIViewContext InnerViewContext(const GUIViewContext& composite) {
  return {composite.manager, nullptr, composite.wheel};
}

// A fresh model of the type with its defaults; null for a number that names no
// control type, or out of memory. Defined with the controls.
IGUIModel* MakeGUIModel(int32_t type, int32_t number);
// The typed view of a control type; null for the types without a view and when it
// cannot be made. Views start with one reference.
IGUIView* MakeGUIView(int32_t type, const GUIViewContext& context);

class CGUIModel final : public IInterface {
 public:
  explicit CGUIModel(int32_t number) : number_(number) {}
  CGUIModel(const CGUIModel&) = delete;
  CGUIModel& operator=(const CGUIModel&) = delete;

  int32_t AddRef() override { return ++refCount_; }
  // The last one releases the typed model.
  int32_t Release() override;

  int32_t Number() const { return number_; }
  int32_t DelegateIndex() const { return delegateIndex_; }
  // The typed model, if any, gets it too.
  void SetDelegateIndex(int32_t index);
  // Null until the first typed access.
  IGUIModel* Typed() const { return typed_; }

  // The typed model of `type`: the present one when its type matches; otherwise the
  // present one is released and a fresh one with the defaults takes its place, with
  // the holder's delegate index. Null for a number that names no control type.
  IGUIModel* GetTypedModel(int32_t type);
  // Model is a control's model class (kType names its type).
  template <class Model>
  Model* Get() {
    return static_cast<Model*>(GetTypedModel(Model::kType));
  }

 private:
  ~CGUIModel();

  int32_t number_;
  int32_t refCount_ = 1;
  int32_t delegateIndex_ = -1;
  IGUIModel* typed_ = nullptr;  // owned
};

class CGUIView final : public IInterface {
 public:
  explicit CGUIView(const GUIViewContext& context) : context_(context) {}
  CGUIView(const CGUIView&) = delete;
  CGUIView& operator=(const CGUIView&) = delete;

  int32_t AddRef() override { return ++refCount_; }
  // The last one releases the typed view (and with it the view's parts).
  int32_t Release() override;

  // Keeps the typed view while it shows the model's type, else makes the view of
  // that type; a null model (or a type outside 0..9) leaves none.
  void MatchModelType(IGUIModel* model);
  // MatchModelType, then the typed view's Update.
  void Update(IGUIModel* model, int32_t elapsed);
  // False without a typed view.
  bool IsFocus() const;
  void SetFocus();
  IGUIView* Typed() const { return typed_; }

 private:
  ~CGUIView();

  int32_t refCount_ = 1;
  IGUIView* typed_ = nullptr;  // owned
  GUIViewContext context_;
};

// The joined controls: each entry holds one reference on its model holder and the
// only one on its view holder. Visited in ascending GUI number.
class ModelViewMap {
 public:
  explicit ModelViewMap(const GUIViewContext& context) : context_(context) {}
  ~ModelViewMap() { Clear(); }
  ModelViewMap(const ModelViewMap&) = delete;
  ModelViewMap& operator=(const ModelViewMap&) = delete;

  // An entry with an empty view holder; nothing when the holder has one already.
  void FindOrCreateView(CGUIModel* holder);
  // Null when the holder is not joined.
  CGUIView* Find(CGUIModel* holder) const;
  // False when the holder had no entry.
  bool Erase(CGUIModel* holder);
  void UpdateAllViews(int32_t elapsed);
  void Clear();
  size_t Size() const { return entries_.size(); }

 private:
  struct ByNumber {
    bool operator()(const CGUIModel* a, const CGUIModel* b) const {
      return a->Number() != b->Number() ? a->Number() < b->Number() : a < b;
    }
  };

  GUIViewContext context_;
  std::map<CGUIModel*, CGUIView*, ByNumber> entries_;
};

}  // namespace guiengine
