#pragma once
// MP3 files made at test time: a sox tone or espeak-ng speech, encoded by lame.
#include <string>

namespace testsupport {

// Writes `path`; false when a tool is missing or fails.
bool make_tone_mp3(const std::string& path, double seconds, int rate = 44100);
bool make_speech_mp3(const std::string& path, const std::string& words);

}  // namespace testsupport
