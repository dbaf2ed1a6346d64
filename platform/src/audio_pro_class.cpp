#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "audio_stream_thread.hpp"
#include "platform/audio_devices.hpp"
#include "platform/console.hpp"
#include "platform/os_error.hpp"

namespace platform {

namespace {

thread_local bool stream_thread = false;

// Below the sound server's own real-time threads (PulseAudio takes 5): the
// server that mixes what we write must never wait for us.
constexpr int kPriority = 4;

struct Previous {
    pid_t tid;
    int policy;
    sched_param param;
};

}  // namespace

void note_audio_stream_thread() { stream_thread = true; }

// Linux's counterpart of the multimedia class: round-robin real-time
// scheduling, where root or RLIMIT_RTPRIO allows it. The lines stay the ones
// every platform prints, as the other thread set-up lines do.
std::optional<ProAudioClass> join_pro_audio_class() {
    if (!stream_thread) return std::nullopt;
    const pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
    Previous before{tid, ::sched_getscheduler(tid), {}};
    ::sched_getparam(tid, &before.param);
    sched_param p{};
    p.sched_priority = kPriority;
    int rc = ::sched_setscheduler(tid, SCHED_RR | SCHED_RESET_ON_FORK, &p);
    int err = rc == 0 ? 0 : errno;
    rlimit limit{};
    if (rc != 0 && ::getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur > 0 &&
        limit.rlim_cur < static_cast<rlim_t>(kPriority)) {
        p.sched_priority = static_cast<int>(limit.rlim_cur);
        rc = ::sched_setscheduler(tid, SCHED_RR | SCHED_RESET_ON_FORK, &p);
        if (rc == 0) err = 0;
    }
    if (rc != 0) {
        console_err("Windows MMCSS: Echec de l'association (avrt.dll). Erreur: " + os_error_text(err) + "\n");
        return std::nullopt;
    }
    console_out("Windows MMCSS: Thread associe a la classe \"Pro Audio\" avec succes.\n");
    auto* held = new Previous(before);
    return ProAudioClass{std::shared_ptr<void>(held, [](void* v) {
        auto* b = static_cast<Previous*>(v);
        if (::sched_setscheduler(b->tid, b->policy, &b->param) == 0)
            console_out("Windows MMCSS: Thread libere et sorti du mode multimedial.\n");
        delete b;
    })};
}

}  // namespace platform
