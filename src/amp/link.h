#pragma once
// The amplifier serial link: one command and one reply at a time.

#include <cstddef>
#include <cstdint>

struct works;

uint8_t Sys_Crc8Calculation(const char* data, size_t length);
// The two hexadecimal digits of a CRC, high first: lower case as the
// controller writes them, upper case as the amplifier answers.
void CrcDigits(uint8_t crc, bool upper, char* out);
// Value of a hexadecimal digit, 255 for anything else.
uint8_t charToInt(char c);

// Chooses the next command after a reply other than the status reply.
void NextCmdPriority(works* w, int def);
void LastCmdSent(works* w, char l1, char l2, int index);
// A missing, rejected or unrecognised reply: resend, or give up after four writes.
void GestRetrayCMD(works* w);
// Called when the pause after a reply ends, if the idle poll was chosen at
// the reply: a command queued since takes the place of the counter poll
// chosen after a status reply (the place of one queued command), and of the
// status poll only while commands go out back to back.
void RefreshIdleChoice(works* w);
// Writes CRC characters and text; returns false when the port refused the bytes.
bool writeLinearPort(int fd, const char* text, size_t length, works* w);
void OpenLinear(works* w);
void SetAttenuatorCMD(works* w, int value, int index);
// Queues the start-up burst of commands.
void InitMicroCmd(works* w);
// Thread entry of the link.
void Linear(works* w);
// Writes command `index` (applying its side effects) and enters the receive state.
void SendLinearCommand(works* w, int index);
