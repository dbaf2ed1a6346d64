#include "gui/app/frame_steps.hpp"

namespace quorvan {

// Nothing yet: this step comes with its own window and controls.
void supervise_audio_bridges(App&) {}

}  // namespace quorvan
