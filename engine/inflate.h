// Raw Deflate (RFC 1951) through nextByte into the sliding window, handed on
// through writeWindow.
#pragma once
int inflateStream();   // 0 ok, 1 or 2 on bad data
