// The local record: reads what follows a local header's fixed part, holds it
// to the directory, and hands the entry to its output. Never writes a byte to
// the disk itself.
#pragma once
// One local record, its fixed part in session.localHeader, becomes a folder
// or a file, and the walk stands behind its data and descriptor.
void processEntry();
