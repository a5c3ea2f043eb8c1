#pragma once
// The conductor of the process: start-up in a fixed order, the run, and the
// orderly shutdown.

struct works;

// Runs the whole life of the controller; returns the process exit status.
int RunController();
