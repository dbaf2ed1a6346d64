#pragma once
// Thread set-up for the link threads. Each call prints its own console line
// (success on standard output, failure on standard error) and never throws.
namespace platform {

// Highest normal priority for the calling thread.
void raise_thread_priority();

// Pins the calling thread to one processor (0-based index); false when refused.
bool pin_thread_to_processor(int processor);

// Takes one processor out of the calling thread's allowed set, and so out of
// every thread it starts later, when another processor is left; quiet, since
// running anywhere is no fault. False when nothing changed.
bool keep_thread_off_processor(int processor);

}  // namespace platform
