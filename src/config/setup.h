#pragma once
// The setup file /opt/set/setup.txt: 74 "Key: value" lines.

struct works;

void initSetup(works* w);
void readSetup(works* w);
void writeSetup(works* w);
void VerifyTemperature(works* w);
