#pragma once
struct works;

// Writes the start-up defaults into a freshly made record.
void InitGlobalVar(works* w);
