#include "platform/thread_priority.hpp"

#include <cerrno>
#include <cstdio>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/os_error.hpp"

namespace platform {

void raise_thread_priority() {
    // On Linux a thread's nice value is its own; -10 is well above normal
    // without reaching real-time scheduling.
    const pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), -10) == 0) {
        std::fputs("Windows Priority: Priorite du thread elevee en HIGHEST.\n", stdout);
        std::fflush(stdout);
    } else {
        std::fprintf(stderr, "Windows Priority: Echec de l'elevation HIGHEST. Erreur: %s\n",
                     last_os_error_text().c_str());
    }
}

bool pin_thread_to_processor(int processor) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(processor, &set);
    const int rc = ::pthread_setaffinity_np(::pthread_self(), sizeof set, &set);
    if (rc == 0) {
        std::printf("Windows Affinity: Thread lie au coeur de processeur %d avec succes.\n", processor);
        std::fflush(stdout);
        return true;
    }
    std::fprintf(stderr, "Windows Affinity: Echec de la liaison au coeur %d. Erreur: %s\n", processor,
                 os_error_text(rc).c_str());
    return false;
}

}  // namespace platform
