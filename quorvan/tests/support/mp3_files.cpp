/*
 * Makes each MP3 in two steps: sox or espeak-ng writes a WAV beside the target, then encode turns
 * it into the MP3 and removes the WAV. Both steps go through run_tool, and the && keeps lame from
 * starting when the first tool failed.
 */
#include "mp3_files.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <vector>

namespace testsupport {

namespace {

// The tool with its arguments as they stand (no shell), quiet; true on exit 0.
bool run_tool(std::vector<std::string> args) {
    // The pointers lead into the strings of args, so args must stay unchanged until execvp has
    // run.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execvp(argv[0], argv.data());
        // Reached only when execvp fails, so a missing tool comes back as false. _exit skips the
        // exit handlers and stdio buffers copied from the test.
        _exit(127);
    }
    if (pid < 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool encode(const std::string& wav, const std::string& path) {
    const bool ok = run_tool({"lame", "--quiet", wav, path});
    std::filesystem::remove(wav);
    return ok;
}

}  // namespace

bool make_tone_mp3(const std::string& path, double seconds, int rate) {
    const std::string wav = path + ".wav";
    return run_tool({"sox", "-n", "-r", std::to_string(rate), "-c", "1", "-b", "16", wav, "synth",
                     std::to_string(seconds), "sine", "700", "vol", "0.5"}) &&
           encode(wav, path);
}

bool make_speech_mp3(const std::string& path, const std::string& words) {
    const std::string wav = path + ".wav";
    return run_tool({"espeak-ng", "-w", wav, words}) && encode(wav, path);
}

}  // namespace testsupport
