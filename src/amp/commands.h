#pragma once
// Amplifier command indices. The link state doubles as the index of the next
// command; 2 and 3 are the receive and decode states, 31 the halt state.

#include <cstddef>

enum LinCmd : int {
    CMD_VS = 0,
    CMD_ST = 1,
    LIN_RECEIVE = 2,
    LIN_DECODE = 3,
    CMD_SA = 7,
    CMD_FM = 8,
    CMD_FA = 9,
    CMD_MT_QUERY = 10,
    CMD_MT_SET = 11,
    CMD_FS = 12,
    CMD_CP = 13,
    CMD_AT = 14,
    CMD_AT_TUNE = 15,
    CMD_AT_FULL = 16,
    CMD_MP0 = 17,
    CMD_MP1 = 18,
    CMD_AB0 = 19,
    CMD_AB1 = 20,
    CMD_AN = 21,
    CMD_TS = 22,
    CMD_FN = 23,
    CMD_PS = 24,
    CMD_MT_MEM = 27,
    CMD_SF = 28,
    CMD_MR1 = 30,
    LIN_HALT = 31,
    CMD_MR0 = 32,
    CMD_GM = 33,
    CMD_GS_QUERY = 34,
    CMD_GS_SET = 35,
    CMD_ER0 = 36,
    CMD_ER1 = 37,
    CMD_ER2 = 38,
    CMD_MT_BYPASS = 39,
    CMD_MT_RESET = 40,
    CMD_FN_CPU = 41,
    CMD_CM = 42,
    CMD_ER3 = 43,
    LIN_CMD_END
};

struct works;

// The text of attenuator value 0..3 (values outside are limited to that range).
const char* AttenuatorText(int value);

// True for an index that names a command the link can write.
bool IsLinearCommand(int index);

// True for the protection and recovery commands (CP, AT, AT11, MP0, MP1, AB0,
// AB1): what the temperature protection and the error key send, never crowded
// out of the ring by ordinary commands.
bool IsSafetyCommand(int index);

// The two letters recorded in LastCmd for a command ("" for a non-command).
const char* LinearCmdLetters(int index);

// True when `a`, `b` are the letters of some command of the table.
bool IsLinearCmdLetters(char a, char b);

// Formats the text of command `index` from the current state, without its
// CRC characters. Returns the length written (0 for a non-command). Has no
// side effects: the link applies those when it writes the command.
size_t FormatLinearCmd(works* w, int index, char* out, size_t size);
