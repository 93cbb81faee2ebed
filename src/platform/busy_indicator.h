// "Busy" as the core sees it: an interface, which the window implements
// with the mouse pointer (widgets/busy_pointer.h) and the tool with nothing.
#pragma once

namespace orlen2 {

// Switched on for the length of a load or save.
class BusyIndicator {
public:
  virtual ~BusyIndicator() = default;
  virtual void SetBusy(bool busy) = 0;
};

// Busy for its own lifetime, so it is off again however the work ends.
class BusyScope {
public:
  explicit BusyScope(BusyIndicator& busy) : busy_(busy) { busy_.SetBusy(true); }
  ~BusyScope() { busy_.SetBusy(false); }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

private:
  BusyIndicator& busy_;
};

} // namespace orlen2
