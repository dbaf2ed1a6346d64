/*
 * Tunes the scheduling of the calling thread, by nice value and by processor affinity, so each
 * function must run on the thread it is meant for. Raising and pinning report their outcome on the
 * console, while keep_thread_off_processor answers only through its result. A refused change
 * leaves the thread running as before.
 */
#include "platform/thread_priority.hpp"

#include <cerrno>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/console.hpp"
#include "platform/os_error.hpp"

namespace platform {

void raise_thread_priority() {
    // On Linux a thread's nice value is its own; -10 is well above normal
    // without reaching real-time scheduling.
    const pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), -10) == 0) {
        console_out("Windows Priority: Priorite du thread elevee en HIGHEST.\n");
    } else {
        console_err("Windows Priority: Echec de l'elevation HIGHEST. Erreur: " + last_os_error_text() + "\n");
    }
}

bool pin_thread_to_processor(int processor) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(processor, &set);
    // pthread calls return the error number and do not set errno, so rc is what gets formatted
    // below.
    const int rc = ::pthread_setaffinity_np(::pthread_self(), sizeof set, &set);
    if (rc == 0) {
        console_out("Windows Affinity: Thread lie au coeur de processeur " + std::to_string(processor) +
                    " avec succes.\n");
        return true;
    }
    console_err("Windows Affinity: Echec de la liaison au coeur " + std::to_string(processor) +
                ". Erreur: " + os_error_text(rc) + "\n");
    return false;
}

bool keep_thread_off_processor(int processor) {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (processor < 0 || processor >= CPU_SETSIZE) return false;
    if (::pthread_getaffinity_np(::pthread_self(), sizeof set, &set) != 0 || !CPU_ISSET(processor, &set)) return false;
    // Clearing the last allowed processor would leave an empty mask: {2} is refused, while {1, 2}
    // without 2 becomes {1}.
    if (CPU_COUNT(&set) < 2) return false;
    CPU_CLR(processor, &set);
    return ::pthread_setaffinity_np(::pthread_self(), sizeof set, &set) == 0;
}

}  // namespace platform
