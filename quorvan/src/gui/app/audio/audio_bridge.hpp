#pragma once
// A running pair of audio streams between two sound cards; dropping it stops both.
#include <memory>

namespace quorvan {

struct AudioBridge {
    std::shared_ptr<void> capture;
    std::shared_ptr<void> playback;
};

}  // namespace quorvan
