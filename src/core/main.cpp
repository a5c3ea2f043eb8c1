/*
 * Hands the whole run to RunController and returns its result as the exit status.
 */
#include "core/startup.h"

int main() { return RunController(); }
