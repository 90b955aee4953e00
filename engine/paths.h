#pragma once
#include <stdint.h>
char *fileNamePart(char *path);
const char *fileNamePart(const char *path);
void appendSeparator(char *path);   // path must have room for one more character
bool pathExists(const char *path, uint32_t *directoryFlag);
bool makeFolder(const char *path);
bool driveIsValid(const char *path);
