#pragma once
// The commands the controller sends the amplifier once its link is up, in
// order, each after a status poll: with the simulation root's defaults.

#include <string>
#include <vector>

inline const std::vector<std::string> kStartBurst = {"VSM;",
                                                     "ER0000;",
                                                     "ER0001;",
                                                     "ER0002;",
                                                     "ER0003;",
                                                     "MP0;",
                                                     "TS4095409515003700;",
                                                     "FN1100;",
                                                     "AN0;",
                                                     "SA1;",
                                                     "FS00001;",
                                                     "MT100000000;",
                                                     "PS0001100000000000;",
                                                     "GM00020100;",
                                                     "GS;",
                                                     "CPFFFF;",
                                                     "MR0;",
                                                     "CM1.000000000;"};
