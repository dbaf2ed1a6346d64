#include "gui_host.hpp"

int main() { return velmora::run_voip_gui(); }
