/*
 * Hands control to run_launcher, whose result becomes the process's exit code.
 */
#include "run.h"

int main() { return run_launcher(); }
