#pragma once
// The alarm registry: active alarm codes 0..26, their texts, and the
// recovery sequence of the error key.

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
void DeleteErrore(works* w, int code);
// Removes alarm 25, which DeleteErrore and the sweeps keep: the EXT IO link
// does so once its port has opened.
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
