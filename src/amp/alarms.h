#pragma once
// The alarm registry: active alarm codes 0..26, their texts, and the
// recovery sequence of the error key.

#include <atomic>
#include <initializer_list>

#include "amp/alarm_codes.h"

struct works;

// Kind flags of an alarm descriptor.
constexpr unsigned char ERR_KIND_ERROR = 1;       // red box rather than orange
constexpr unsigned char ERR_KIND_PROTECTION = 2;  // needs the protection reset
constexpr unsigned char ERR_KIND_TEMPORARY = 4;   // removed by the error key

// Fills TabErrori with the kinds, titles and texts of every code.
void InitTabErrori(works* w);
// Replaces the text of one code (alarm 4's "Err %c%c", alarm 15's detail).
void SetErroreText(works* w, int code, const char* text);
// Copies title and text of a code out under the lock.
void GetErroreText(works* w, int code, char* title, char* text);

void AddErrore(works* w, int code);
// Removes an alarm; 25 (the EXT IO port would not open) only goes with its link.
void DeleteErrore(works* w, int code);
// An alarm of a transceiver link, raised only while its switch `sw` reads '1'.
void AddLinkErrore(works* w, int code, const std::atomic<char>& sw);
// Switches a link off ('1' to '0') and removes its alarms `codes`, 25
// included, in one step with AddLinkErrore: a link the operator did not choose
// (the status page's, or the EXT IO link after a bank of another interface)
// leaves no alarm behind. Returns whether the link was on.
bool SwitchOffLink(works* w, std::atomic<char>& sw, std::initializer_list<int> codes);
// SwitchOffLink for the EXT IO link (EnableSerial) with its alarms 8 and 25.
bool SwitchOffExtIo(works* w);
// Removes alarm 25, which DeleteErrore and the sweeps keep: the EXT IO link
// does so once its port has opened (and SwitchOffExtIo when it is switched off).
void DeleteSerPortOpenAlarm(works* w);
int ExistError(works* w, int code);
int ExistAnError(works* w);
void VerifyWarningTemporanei(works* w);
void VerifyWarningTemporaneiDopoResetBias(works* w);
void GestErrore(works* w);
void GestErroreRemote(works* w);
int GPIO_Errori(works* w);
void ResetBiasCmd(works* w);
void ClearDisplayError(works* w);
void GestErroreSerial(works* w);
void VerificaEsistonoErrori(works* w);
