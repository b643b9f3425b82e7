// Managed device objects and the lists that keep them. Every object the engine
// hands out is listed by one manager, which owns one reference: an object whose
// callers all let go dies only at the next purge, between frames, and every listed
// object can drop its device resources on a device loss and make them again from
// its description afterwards.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

namespace graphengine {

// Byte estimates are answered as int32: larger sums stop at its largest value.
inline int32_t ClampToInt32(int64_t value) {
  return static_cast<int32_t>(std::min<int64_t>(value, INT32_MAX));
}

class CGraphEngine;
class CObjectManagerBase;

// The engine's half of a managed object (the interface half comes from
// CManaged<Interface>). Kinds implement the three device-loss hooks; every method
// that reaches the device must cope with GetEngine() being null (the engine died
// while a caller still held the object) and answer false then.
class CManagedObject {
 public:
  CManagedObject(const CManagedObject&) = delete;
  CManagedObject& operator=(const CManagedObject&) = delete;

  // Release step of a device loss: device resources go, the description stays.
  virtual void ReleaseForDeviceLoss() = 0;
  // Restore step: the resources again from the description; true when the object
  // holds no description.
  virtual bool RestoreAfterDeviceLoss() = 0;
  // Device bytes by the kind's own estimate, 0 without a resource.
  virtual int32_t GetUsedBytes() = 0;

  CGraphEngine* GetEngine() const { return engine_; }
  int32_t GetRefCount() const { return refCount_; }

 protected:
  explicit CManagedObject(CGraphEngine* engine) : engine_(engine) {}
  virtual ~CManagedObject() = default;

  int32_t AddRefManaged() { return ++refCount_; }
  // At 0 the object deletes itself; at 1 only the manager holds it, so it is
  // marked for the next purge.
  int32_t ReleaseManaged();
  // Release left only the manager's reference (the object is already marked).
  virtual void OnOnlyManagerHolds() {}

 private:
  friend class CObjectManagerBase;

  // The engine is going away while a caller holds the object: the device
  // resources go now, so a late Release never reaches a dead device.
  void DetachFromEngine();

  int32_t refCount_ = 1;
  CGraphEngine* engine_;
  CObjectManagerBase* manager_ = nullptr;
};

// Joins an interface's table (first, so its slots keep their places) to the
// managed-object half.
template <class Interface>
class CManaged : public Interface, public CManagedObject {
 public:
  int32_t AddRef() override { return AddRefManaged(); }
  int32_t Release() override { return ReleaseManaged(); }

 protected:
  explicit CManaged(CGraphEngine* engine) : CManagedObject(engine) {}
};

class CObjectManagerBase {
 public:
  CObjectManagerBase() = default;
  CObjectManagerBase(const CObjectManagerBase&) = delete;
  CObjectManagerBase& operator=(const CObjectManagerBase&) = delete;
  virtual ~CObjectManagerBase();

  // Lists a new object (count 1) and takes the manager's reference: count 2.
  void Add(CManagedObject* object);
  void MarkPending(CManagedObject* object);
  void Forget(CManagedObject* object);
  // Destroys the pending objects that nobody else took up again.
  void Purge();
  void ReleaseForDeviceLoss();
  // In list order; the first failure ends it with false.
  bool RestoreAfterDeviceLoss();
  // Engine destruction: drops every manager reference; objects still held by
  // callers are detached from the engine.
  void ReleaseEveryObject();
  int32_t GetUsedBytes() const;

  size_t GetLiveCount() const { return live_.size(); }
  size_t GetPendingCount() const { return pending_.size(); }
  bool IsListed(const CManagedObject* object) const;

 private:
  std::vector<CManagedObject*> live_;  // creation order
  std::set<CManagedObject*> pending_;  // address order
};

// One list per object kind; `Create` is the engine's factory for the kind.
template <class TObject, class TInterface>
class CGraphicsObjectManager final : public CObjectManagerBase {
 public:
  TInterface* Create(CGraphEngine* engine) {
    auto* object = new TObject(engine);
    Add(object);
    return object;
  }
};

}  // namespace graphengine
