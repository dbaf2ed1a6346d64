/*
 * Runs the GUI and returns its result as exit status.
 */
#include "voip_gui.hpp"

int main() { return velmora::run_voip_gui(); }
