#pragma once
struct works;

// Writes the start-up defaults into a freshly zeroed record and into the shared globals.
void InitGlobalVar(works* w);
