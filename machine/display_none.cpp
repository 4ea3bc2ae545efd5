// The headless display: no window. The keyboard is standard input alone, the mouse is the
// MIRAK_MOUSE script (or none), and the tools' clock is virtual, moved on by the script's reads.
#include <memory>
#include <stdexcept>

#include "machine/machine.h"
#include "machine/mouse_script.h"

namespace mirak::machine {
namespace {

class HeadlessDisplay final : public Display {
 public:
  explicit HeadlessDisplay(const HostSettings& settings) : Display(false) {
    if (settings.mouseScript) {
      try {
        mouse_ = std::make_unique<MouseScript>(settings.mouseScript->string(), clock_);
      } catch (const std::runtime_error& e) {
        throw SettingError(std::string("MIRAK_MOUSE: ") + e.what());
      }
    }
  }

  void Wait(int /*timeoutMs*/) override {}
  MouseInput* Mouse() override { return mouse_.get(); }
  Clock& ToolClock() override { return clock_; }
  bool AwaitKeys(StdinKeySource& keys) override {
    if (keys.Ended()) return false;
    keys.Wait(1000);
    return true;
  }
  void PauseAfterFailure() override {}
  void Idle() override {}
  void Finish(bool /*linger*/, int /*exitStatus*/) override {}

 private:
  VirtualClock clock_;
  std::unique_ptr<MouseScript> mouse_;
};

}  // namespace

std::unique_ptr<Display> MakeHeadlessDisplay(const HostSettings& settings) {
  return std::make_unique<HeadlessDisplay>(settings);
}

}  // namespace mirak::machine
