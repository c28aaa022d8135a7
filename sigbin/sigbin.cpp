#include "sigbin.h"

void SigbinMain() {
  BeginRun(2000);
  FailWith("\r\nnot yet\r\n");
}

FRAME_ENTRY(SigbinMain)
