// The extraction run: preparing the archive, the run with its recovery point,
// and the walk over the archive's records.
#pragma once
#include <stdint.h>

void openSelf();
void openArchive();
int runExtraction();   // 0 walked to the end, 1 cancelled, 2 aborted
void walkRecords();
void readLocalHeader();
void skipCentralHeader();
void skipEndRecord();
void closeSession();

// The five record signatures, formed by openArchive (the image never holds
// them whole).
extern uint8_t localHeaderSignature[4];
extern uint8_t centralHeaderSignature[4];
extern uint8_t endRecordSignature[4];
extern uint8_t spanMarkerSignature[4];
extern uint8_t splitMarkerSignature[4];
