// The extraction run: preparing the archive, the run with its recovery point,
// and the walk over the archive's records.
#pragma once
void openSelf();
void openArchive();
int runExtraction();   // 0 walked to the end, 1 cancelled, 2 aborted
void walkRecords();
void readLocalHeader();
void skipCentralHeader();
void skipEndRecord();
void closeSession();

