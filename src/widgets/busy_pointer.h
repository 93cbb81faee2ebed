// The busy pointer over all of the program's windows.
#pragma once

#include "platform/busy_indicator.h"

namespace orlen2 {

// Shows the wait pointer while busy; nests, and turns itself off should it
// be destroyed while still on.
class BusyPointer : public BusyIndicator {
public:
  BusyPointer() = default;
  ~BusyPointer() override;
  BusyPointer(const BusyPointer&) = delete;
  BusyPointer& operator=(const BusyPointer&) = delete;

  void SetBusy(bool busy) override;
  bool IsBusy() const { return depth_ > 0; }

private:
  int depth_ = 0;
};

} // namespace orlen2
