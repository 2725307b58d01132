// The bound and the pump of every wait for a list's lock, the same on both systems: the front end
// sets the pump, tests shorten the bound, and each system's lock waits by them.
#include "ports/files.h"

#include <utility>

namespace {
std::chrono::milliseconds Bound{Platform::ListFileLockWaitSeconds * 1000};
std::function<bool()> Pump;
}  // namespace

namespace Platform {

std::chrono::milliseconds ListFileLockWait() { return Bound; }
void SetListFileLockWait(std::chrono::milliseconds bound) { Bound = bound; }
void SetListFileLockPump(std::function<bool()> pump) { Pump = std::move(pump); }
bool ListFileLockPumpSet() { return static_cast<bool>(Pump); }
bool PumpWhileWaitingForLock() { return Pump && Pump(); }

}  // namespace Platform
