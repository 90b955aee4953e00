// Installer mode: the program the stub starts after the unzip, and the rights
// the finished file asks for. A program the stub could not start is refused
// here, never left for the finished file to find out.
#pragma once
#include <stdint.h>

#include <string>

#include "tools/sfxbuild/archive/zip_archive.h"
#include "tools/sfxbuild/common/bytes.h"

// The longest run text (program in quotes, then its arguments) the stub takes.
#define RUN_TEXT_LIMIT 512

// The --run value as UTF-8: sfxbuild.exe reads its command line in the ANSI
// code page and converts it (refusing bytes that code page does not define);
// elsewhere the value is taken as it stands.
std::string runFromCommandLine(const std::string &argument);

// From --run "PROGRAM [ARGUMENTS]" (PROGRAM in double quotes when it holds
// spaces), checked against the archive: the text the stub reads, the
// program's name exactly as the archive stores it (so as the stub writes it)
// in double quotes, a space and the arguments. Refuses a program the archive
// does not hold as a file, and one the stub could not start.
std::string runText(const std::string &run, const ZipArchive &archive);

// The manifest's execution level becomes requireAdministrator. The stub
// reserves the room for it behind asInvoker, so the resource keeps its size.
void requireAdministrator(Bytes &stub);
