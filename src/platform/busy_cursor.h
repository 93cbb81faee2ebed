// The busy pointer as the core sees it.
#pragma once

namespace orlen2 {

// The busy pointer, switched on for the length of a load or save. The editor
// implements it with the real mouse pointer; the core knows only this.
class BusyCursor {
public:
  virtual ~BusyCursor() = default;
  virtual void SetBusy(bool busy) = 0;
};

// Turns the busy pointer on for its own lifetime, so it is off again however
// the work ends.
class BusyScope {
public:
  explicit BusyScope(BusyCursor& cursor) : cursor_(cursor) { cursor_.SetBusy(true); }
  ~BusyScope() { cursor_.SetBusy(false); }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

private:
  BusyCursor& cursor_;
};

} // namespace orlen2
